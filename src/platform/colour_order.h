// The eight colours in the PC's order (blue, green, red in bits 0-2) and in ANSI's (red,
// green, blue): swapping bits 0 and 2 turns either order into the other, so one table serves
// the console driver, which reads ANSI colours, and the renderer, which sends them.
#pragma once

#include <array>

namespace grivelholm::platform {

inline constexpr std::array<int, 8> OTHER_COLOUR_ORDER = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int PcColourOfAnsi(int ansiColour) {
  return OTHER_COLOUR_ORDER[static_cast<std::size_t>(ansiColour & 7)];
}

constexpr int AnsiColourOfPc(int pcColour) {
  return OTHER_COLOUR_ORDER[static_cast<std::size_t>(pcColour & 7)];
}

}  // namespace grivelholm::platform
