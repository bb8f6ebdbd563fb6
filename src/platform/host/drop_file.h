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
  std::string handle;  // the name the caller goes by, in code page 437 (read as UTF-8 when it is)
  std::uint32_t userNumber = 0;  // the caller's record in the board's user file
  bool ansi = true;              // false: the caller's terminal draws plain ASCII only
  std::int64_t secondsLeft = 0;  // of the caller's time on the board
};

struct DropFileReading {
  bool ok = false;
  DoorCaller caller;
  std::string error;  // when not ok: what is wrong with the file, for the sysop
};

// Reads the drop file's bytes (the layout is told by its first line). Lines may end in CR LF
// or LF; DOOR.SYS's port may come with or without its colon.
DropFileReading ParseDropFile(std::string_view bytes);
// Reads the drop file at `path`, which must be a regular file (no FIFO, device or directory,
// which could hold the start or be the caller's own keys), of at most 64 KiB.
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
// still have folders of their own. It never begins with '-'.
std::string CallerFolderName(const DoorCaller& caller);

}  // namespace grivelholm::platform::host
