// The program's exit statuses, as the manual lists them. A failure's status is its error
// number; the others are these.
#pragma once

namespace grivelholm::platform {

// The program could not start: a start-up check failed ("Program too big"), or it can't
// have the file descriptors it needs.
inline constexpr int START_FAILED_STATUS = 1;
// A screen file is longer than the program reads ("fileget$()... file too large").
inline constexpr int SCREEN_FILE_TOO_LARGE_STATUS = 1;
// The answer to --help or --version could not be written.
inline constexpr int ANSWER_UNWRITTEN_STATUS = 1;
// The command line names an option the program does not have, or a door's drop file or
// settings don't make a door.
inline constexpr int USAGE_STATUS = 2;
// There is no terminal the program can use, or nothing to draw it with: a closed standard
// descriptor that can't be given /dev/null, an unknown charset, a caller's folder that
// can't be had.
inline constexpr int NO_TERMINAL_STATUS = 2;
// A door that ended by itself.
inline constexpr int DOOR_IDLE_STATUS = 3;       // no key for DoorSession::idleSeconds
inline constexpr int DOOR_TIME_LEFT_STATUS = 4;  // the caller's time on the board ran out
// A signal's end is 128 and its number, as a shell reports it.
inline constexpr int SIGNAL_STATUS_BASE = 128;

}  // namespace grivelholm::platform
