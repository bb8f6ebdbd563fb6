// Code page 437 glyphs in Unicode, as the PC's character generator draws them
// (0x00 blank, 0x01-0x1F and 0x7F as their pictures).
#pragma once

#include <cstdint>
#include <string>

namespace grivelholm::platform {

char32_t Cp437ToUnicode(std::uint8_t byte);
// The glyph as UTF-8 (1 to 3 bytes).
std::string Cp437ToUtf8(std::uint8_t byte);
// The byte whose glyph a typed character is (printable ASCII and the upper half), or false
// for control characters and characters the code page does not have.
bool UnicodeToCp437(char32_t character, std::uint8_t& byte);

}  // namespace grivelholm::platform
