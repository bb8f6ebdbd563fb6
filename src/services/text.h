// The text value: a byte string in code page 437, 0 to MAX_TEXT_LENGTH bytes, any byte
// allowed (0 included), no terminator.
#pragma once

#include <cstddef>
#include <string>

namespace grivelholm::services {

using Text = std::string;

inline constexpr std::size_t MAX_TEXT_LENGTH = 32750;
// The error number of a text that would be longer than MAX_TEXT_LENGTH.
inline constexpr int ERROR_TEXT_TOO_LONG = 15;

}  // namespace grivelholm::services
