// The terminal's size as the screen sees it: the size a terminal that reports none is taken
// to have, and whether the screen fits.
#pragma once

#include "platform/machine.h"

namespace grivelholm::platform::host {

struct TerminalSize {
  int rows = SCREEN_ROWS;
  int columns = SCREEN_COLUMNS;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// A terminal that reports no size (0 x 0) is taken to be 80 x 25.
TerminalSize NormalizeSize(int rows, int columns);

// The fewest rows the screen is shown on. Most terminals open at 80 x 24, and tmux leaves 24
// rows of a 25-row window: there one of the screen's top and bottom rows is left out.
inline constexpr int MIN_TERMINAL_ROWS = SCREEN_ROWS - 1;

// The terminal is large enough to show the screen, whole or but for one row.
inline bool ScreenFits(TerminalSize size) {
  return size.rows >= MIN_TERMINAL_ROWS && size.columns >= SCREEN_COLUMNS;
}

}  // namespace grivelholm::platform::host
