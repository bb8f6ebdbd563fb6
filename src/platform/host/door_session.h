// What main hands the host of a door's run, before any setting is made of it.
#pragma once

#include <cstdint>
#include <string>

namespace grivelholm::platform::host {

// A door's run for one caller of a bulletin board, as the board's drop file and the settings
// describe it. The terminal is the caller's: a BBS terminal, whatever TERM says.
struct DoorSession {
  std::string folder;              // the caller's own folder on drive C:
  bool ansi = true;                // false: the caller's terminal shows ASCII only
  std::int64_t secondsLeft = 0;    // of the caller's time on the board, from the start
  std::int64_t idleSeconds = 600;  // no key for this long ends the program; 0: no limit
};

}  // namespace grivelholm::platform::host
