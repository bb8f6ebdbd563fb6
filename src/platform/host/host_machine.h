// The host machine: the controlling terminal as screen and keyboard, the monotonic clock as
// the timer, POSIX files as DOS, standard output as the DOS standard output.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/door_session.h"
#include "platform/host/start_failures.h"
#include "platform/machine.h"

namespace grivelholm::platform::host {

// The DOS version our layer answers with (function 30h): 6.22.
inline constexpr DosVersion HOST_DOS_VERSION{6, 22};

// What main found at the start of the process.
struct HostStart {
  // Standard output was closed (and is /dev/null now): as on DOS, where a program's standard
  // output is the console unless it is redirected, the console bytes go to the screen.
  bool stdoutWasClosed = false;
  // Where the machine, when destroyed, adds what it has to tell on standard error once the
  // terminal is restored (each a line without the program's name); null: nowhere.
  std::vector<std::string>* linesAfterTheEnd = nullptr;
  // The door's run, or null when the program is not a door.
  const DoorSession* door = nullptr;
  // Outside a door: the directory, laid out as a drive C:, that a screen drive C: lacks is
  // read from (the sample screens); "" for none. A door reads from drive C:'s root instead.
  std::string screens;
};

// Creates the host machine on the controlling terminal (/dev/tty). Throws CannotStart: a
// NoTerminal, an UnknownCharset or a NoCallerFolder.
// Destroying it restores the terminal: modes, cursor, colours; the last screen stays
// readable with the cursor placed below it. Then it hands standard output what it still
// takes, waiting for it unless a signal or Ctrl+C says not to.
std::unique_ptr<Machine> OpenHostMachine(HostStart start = {});

}  // namespace grivelholm::platform::host
