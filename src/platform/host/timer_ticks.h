// The PC's timer as the program counts it: ticks of 1193180 / 65536 a second (18.2), counted
// from the host's monotonic clock, and the moment each tick begins, for a wait until the next.
#pragma once

#include <cstdint>

namespace grivelholm::platform::host {

// The whole ticks elapsed after `ns` nanoseconds, and the first nanosecond at which `tick`
// ticks have elapsed.
std::uint64_t TicksAt(std::uint64_t ns);
std::uint64_t StartOfTick(std::uint64_t tick);

}  // namespace grivelholm::platform::host
