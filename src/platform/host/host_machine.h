// The host machine: the controlling terminal as screen and keyboard, the monotonic clock as
// the timer, POSIX files as DOS, standard output as the DOS standard output.
#pragma once

#include <memory>
#include <stdexcept>

#include "platform/machine.h"

namespace grivelholm::platform::host {

// There is no terminal to run on.
struct NoTerminal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The DOS version our layer answers with (function 30h): 6.22.
inline constexpr DosVersion HOST_DOS_VERSION{6, 22};

// Creates the host machine on the controlling terminal (/dev/tty). Throws NoTerminal.
// Destroying it restores the terminal: modes, cursor, colours; the last screen stays
// readable with the cursor placed below it.
std::unique_ptr<Machine> OpenHostMachine();

}  // namespace grivelholm::platform::host
