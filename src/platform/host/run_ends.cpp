/*
 * Works out the sooner of two deadlines and, once it has passed, the exit status and message for
 * it. EndAt relies on NextEndNs for whether an end has come, then finds out which.
 */
#include "platform/host/run_ends.h"

#include <algorithm>
#include <string>

#include "platform/exit_status.h"
#include "platform/host/monotonic_clock.h"

namespace grivelholm::platform::host {

namespace {

// Seconds as nanoseconds; below 0 as 0, and never so many that a sum of two overflows.
std::uint64_t Ns(std::int64_t seconds) {
  // About 4.6 billion seconds, half of what a signed 64-bit count of nanoseconds holds.
  static constexpr std::int64_t MOST_SECONDS =
      INT64_MAX / static_cast<std::int64_t>(NANOSECONDS) / 2;
  return static_cast<std::uint64_t>(std::clamp<std::int64_t>(seconds, 0, MOST_SECONDS)) *
         NANOSECONDS;
}

// "10 minutes", "1 minute", "90 seconds".
std::string TimeInWords(std::int64_t seconds) {
  // Only whole minutes are told as minutes: 90 stays "90 seconds", 3600 becomes "60 minutes".
  const bool minutes = seconds % 60 == 0;
  const std::int64_t count = minutes ? seconds / 60 : seconds;
  return std::to_string(count) + (minutes ? " minute" : " second") + (count == 1 ? "" : "s");
}

}  // namespace

std::uint64_t NextEndNs(const RunEnds& ends, std::uint64_t lastKeyNs) {
  std::uint64_t end = ends.secondsLeft ? Ns(*ends.secondsLeft) : UINT64_MAX;
  // With 600 seconds left, an idle limit of 300 and the last key at 200, the end is at 500.
  if (ends.idleSeconds > 0) end = std::min(end, lastKeyNs + Ns(ends.idleSeconds));
  return end;
}

Machine::TimeUp EndAt(const RunEnds& ends, std::uint64_t lastKeyNs, std::uint64_t nowNs) {
  if (nowNs < NextEndNs(ends, lastKeyNs)) return {};
  // Tested first, so that it wins when both ends have passed; otherwise the idle limit must be the
  // one reached.
  if (ends.secondsLeft && nowNs >= Ns(*ends.secondsLeft)) {
    return {DOOR_TIME_LEFT_STATUS,
            "Your time on the board is up: the program ends, keeping the answers typed."};
  }
  return {DOOR_IDLE_STATUS, "No key was pressed for " + TimeInWords(ends.idleSeconds) +
                                ": the program ends, keeping the answers typed."};
}

}  // namespace grivelholm::platform::host
