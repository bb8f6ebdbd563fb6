// The failure location that the error line shows after "at pgm-ctr:".
#pragma once

#include <cstdint>

namespace grivelholm::services {

// Where a failing call was made, as the error line gives it: the program part in the upper
// 16 bits (1 for the screen-file part, 0 for the rest), a position within it in the lower 16.
// Every call that can fail names its location as a constant beside it. The numbers are fixed
// once given, whatever is edited or moved, so that error lines from different versions compare.
struct FailureLocation {
  std::uint16_t part = 0;
  std::uint16_t position = 0;
  constexpr std::uint32_t Value() const { return std::uint32_t{part} << 16 | position; }
};
inline constexpr std::uint16_t MAIN_PART = 0;
inline constexpr std::uint16_t SCREEN_FILE_PART = 1;
// For calls whose failure is never shown, and for tests: the error line then has no location.
inline constexpr FailureLocation NO_LOCATION = {};

}  // namespace grivelholm::services
