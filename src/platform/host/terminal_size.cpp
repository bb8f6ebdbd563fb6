/*
 * Turns a reported terminal size into a usable one.
 */
#include "platform/host/terminal_size.h"

namespace grivelholm::platform::host {

TerminalSize NormalizeSize(int rows, int columns) {
  // One bad dimension discards both: 50 rows by 0 columns gives the defaults.
  if (rows <= 0 || columns <= 0) return TerminalSize{};
  return TerminalSize{rows, columns};
}

}  // namespace grivelholm::platform::host
