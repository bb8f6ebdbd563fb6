// Writes to a descriptor the program shares with others (standard error, which a board or a
// shell may point at the very terminal that has stopped taking bytes): never blocking, and
// waiting for room no longer than the program's end may.
#pragma once

#include <cstddef>
#include <string_view>

namespace grivelholm::platform::host {

// How long all bounded writes of a run together may wait for room, in milliseconds.
inline constexpr int BOUNDED_WRITE_BUDGET_MS = 400;

// Writes `bytes` to `fd`, waiting for room only while the run's budget lasts; returns how
// many bytes went. A regular file takes them as any write would. Anything else is written
// through an open file of its own that never blocks (or, where none can be had, only as
// much at a time as poll says it takes), so that the shared one's flags stay as they are.
std::size_t BoundedWrite(int fd, std::string_view bytes);

}  // namespace grivelholm::platform::host
