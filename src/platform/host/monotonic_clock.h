// The one clock by which the host times its waits and deadlines: CLOCK_MONOTONIC, which a
// change of the date does not move.
#pragma once

#include <time.h>

#include <cstdint>

namespace grivelholm::platform::host {

inline constexpr std::uint64_t NANOSECONDS = 1'000'000'000;  // in a second

inline std::uint64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * NANOSECONDS +
         static_cast<std::uint64_t>(now.tv_nsec);
}

inline std::uint64_t MonotonicMs() {
  return MonotonicNs() / 1'000'000;
}

}  // namespace grivelholm::platform::host
