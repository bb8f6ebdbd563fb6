// Why the host machine can't be had, each in one line for standard error that says what is
// wrong and, where it can, what to do.
#pragma once

#include <stdexcept>

namespace grivelholm::platform::host {

// The machine can't start; nothing has been drawn.
struct CannotStart : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// There is no terminal to run on, or it can't be used: no /dev/tty, its modes, or a TERM
// with no description or no cursor addressing.
struct NoTerminal : CannotStart {
  using CannotStart::CannotStart;
};

// GRIVELHOLM_CHARSET names no character set the screen can be drawn in.
struct UnknownCharset : CannotStart {
  using CannotStart::CannotStart;
};

// A door's caller's folder on drive C: can't be made or used.
struct NoCallerFolder : CannotStart {
  using CannotStart::CannotStart;
};

}  // namespace grivelholm::platform::host
