#include "platform/host/terminal_size.h"

namespace grivelholm::platform::host {

TerminalSize NormalizeSize(int rows, int columns) {
  if (rows <= 0 || columns <= 0) return TerminalSize{};
  return TerminalSize{rows, columns};
}

std::string SmallTerminalNotice(TerminalSize size) {
  return "Please enlarge the terminal to at least " + std::to_string(SCREEN_COLUMNS) + " x " +
         std::to_string(MIN_TERMINAL_ROWS) + " (now " + std::to_string(size.columns) + " x " +
         std::to_string(size.rows) + ")";
}

}  // namespace grivelholm::platform::host
