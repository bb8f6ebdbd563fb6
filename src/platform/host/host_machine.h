// The host machine: the controlling terminal as screen and keyboard, the monotonic clock as
// the timer, POSIX files as DOS, standard output as the DOS standard output.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/start_failures.h"
#include "platform/machine.h"

namespace grivelholm::platform::host {

// The DOS version our layer answers with (function 30h): 6.22.
inline constexpr DosVersion HOST_DOS_VERSION{6, 22};

// A door's run for one caller of a bulletin board, as the board's drop file and the settings
// describe it. The terminal is the caller's: a BBS terminal, whatever TERM says.
struct DoorSession {
  std::string folder;              // the caller's own folder on drive C:
  bool ansi = true;                // false: the caller's terminal shows ASCII only
  std::int64_t secondsLeft = 0;    // of the caller's time on the board, from the start
  std::int64_t idleSeconds = 600;  // no key for this long ends the program; 0: no limit
};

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
