// The drop file a bulletin board writes for a door: who is calling, what their terminal
// draws, how long they may stay. Two layouts are read: DOOR32.SYS (11 lines) and DOOR.SYS
// (52 lines; older boards write fewer, and only the lines up to the ones read are needed).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace grivelholm::platform::host {

// What the board says about its caller.
struct DoorCaller {
  std::string handle;            // the name the caller goes by, in code page 437
  std::uint32_t userNumber = 0;  // the caller's record in the board's user file
  bool ansi = true;              // false: the caller's terminal draws plain ASCII only
  std::int64_t secondsLeft = 0;  // of the caller's time on the board
};

struct DropFileReading {
  bool ok = false;
  DoorCaller caller;
  std::string error;  // when not ok: what is wrong with the file, for the sysop
};

// Reads the drop file's bytes (the layout is told by its first line).
DropFileReading ParseDropFile(std::string_view bytes);
// Reads the drop file at `path`.
DropFileReading ReadDropFile(const std::string& path);

// The setting for how long a door waits for its caller's next key.
inline constexpr const char* IDLE_SETTING = "GRIVELHOLM_IDLE_SECONDS";
inline constexpr std::int64_t DEFAULT_IDLE_SECONDS = 600;
// The seconds `setting` (null when unset) gives: a whole number, 0 for no limit, or the
// default when unset or empty; false when it is no such number.
bool ParseIdleSetting(const char* setting, std::int64_t& seconds);

// The name of the folder under drive C: that holds the caller's answer file: the handle
// made safe as one file name (letters, digits, '-' and '_' only, capitals, no device name),
// then '-' and the user number, so that callers whose handles look alike once made safe
// still have folders of their own.
std::string CallerFolderName(const DoorCaller& caller);

}  // namespace grivelholm::platform::host
