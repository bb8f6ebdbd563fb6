// The run's own ends: its time left and how long it waits for a key, both counted in the
// host's nanoseconds from the start, and what the program is told when one comes.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/machine.h"

namespace grivelholm::platform::host {

struct RunEnds {
  std::optional<std::int64_t> secondsLeft;  // none: no limit
  std::int64_t idleSeconds = 0;             // 0: no limit
};

// When the run next ends of itself, the last key having come at `lastKeyNs`: the time left
// or the idle limit after that key, the sooner; UINT64_MAX (NO_DEADLINE) when neither is set.
std::uint64_t NextEndNs(const RunEnds& ends, std::uint64_t lastKeyNs);

// Whether the run has ended of itself at `nowNs`, and why: the time left over an idle caller.
Machine::TimeUp EndAt(const RunEnds& ends, std::uint64_t lastKeyNs, std::uint64_t nowNs);

}  // namespace grivelholm::platform::host
