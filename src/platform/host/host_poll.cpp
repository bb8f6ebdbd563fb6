/*
 * Cuts a wait to the nearest deadline and carries it out as one ppoll over four descriptors.
 */
#include "platform/host/host_poll.h"

#include <poll.h>

#include <algorithm>
#include <ctime>

#include "platform/host/monotonic_clock.h"

namespace grivelholm::platform::host {

std::int64_t TimeoutBy(std::int64_t timeoutNs, std::uint64_t nowNs, std::uint64_t dueNs) {
  if (dueNs == NO_DEADLINE) return timeoutNs;
  // A deadline already past gives 0, where the unsigned subtraction would wrap; the cap keeps the
  // cast from turning negative, which would mean no end.
  const auto left = static_cast<std::int64_t>(std::min<std::uint64_t>(
      dueNs > nowNs ? dueNs - nowNs : 0, static_cast<std::uint64_t>(INT64_MAX)));
  // With -1, now 100 and due 400 this gives 300; the minimum alone would keep -1.
  return timeoutNs < 0 ? left : std::min(timeoutNs, left);
}

PollFound PollOnce(const PollWatch& watch, std::int64_t timeoutNs) {
  // ppoll skips a negative descriptor and reports 0 for it.
  pollfd fds[4] = {{watch.signalPipe, POLLIN, 0},
                   {watch.terminalIn, POLLIN, 0},
                   {watch.stdoutRoom, POLLOUT, 0},
                   {watch.terminalRoom, POLLOUT, 0}};
  const auto ns = static_cast<std::uint64_t>(std::max<std::int64_t>(timeoutNs, 0));
  timespec timeout{static_cast<time_t>(ns / NANOSECONDS), static_cast<long>(ns % NANOSECONDS)};
  PollFound found;
  found.ready = ppoll(fds, 4, timeoutNs < 0 ? nullptr : &timeout, nullptr);
  found.signalPipe = fds[0].revents;
  found.terminalIn = fds[1].revents;
  found.stdoutRoom = fds[2].revents;
  found.terminalRoom = fds[3].revents;
  return found;
}

}  // namespace grivelholm::platform::host
