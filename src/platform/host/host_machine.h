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

// What the program needs for its code, data and stack, in paragraphs of 16 bytes, for the
// start-up memory check: 64 KiB, one segment, enough for the largest text value and its
// copy. A process whose limits leave less than that has "Program too big".
inline constexpr std::uint16_t HOST_NEEDED_PARAGRAPHS = 0x1000;

// A memory limit that is not set.
inline constexpr std::uint64_t NO_MEMORY_LIMIT = UINT64_MAX;

// The largest block DOS could give the program, in paragraphs (at most 0xFFFF): what the
// tighter of the address-space and data limits leaves above what the process already uses
// of each. Both limits unset give 0xFFFF; a limit already reached gives 0.
std::uint16_t LargestParagraphs(std::uint64_t addressSpaceLimit, std::uint64_t addressSpaceUsed,
                                std::uint64_t dataLimit, std::uint64_t dataUsed);

// The timer: whole ticks (1193180 / 65536 per second) elapsed after `ns` nanoseconds, and
// the first nanosecond at which `tick` ticks have elapsed.
std::uint64_t TicksAt(std::uint64_t ns);
std::uint64_t StartOfTick(std::uint64_t tick);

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
