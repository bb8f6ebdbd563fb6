// One wait of the host: a ppoll on what the host watches (the signals' pipe, the terminal,
// standard output), its timeout cut to the deadlines it has, and the short spell after a
// poll that found nothing, in which another would find nothing new.
#pragma once

#include <cstdint>

namespace grivelholm::platform::host {

// The descriptors one wait watches; -1 leaves one out.
struct PollWatch {
  int signalPipe = -1;    // readable: a signal came
  int terminalIn = -1;    // readable: typed bytes, or the terminal gone
  int stdoutRoom = -1;    // writable: standard output takes more of what it holds back
  int terminalRoom = -1;  // writable: the terminal takes more of a write that waits
};

// What one wait found: ppoll's answer (-1: cut short by a signal) and what each watched
// descriptor reported.
struct PollFound {
  int ready = 0;
  short signalPipe = 0;
  short terminalIn = 0;
  short stdoutRoom = 0;
  short terminalRoom = 0;

  // Something came, and it was only room to write: neither a signal nor the terminal's bytes.
  bool OnlyRoom() const { return ready > 0 && signalPipe == 0 && terminalIn == 0; }
};

// No deadline.
inline constexpr std::uint64_t NO_DEADLINE = UINT64_MAX;

// `timeoutNs` (0: look without sleeping, -1: sleep until something arrives) cut so that the
// wait ends at `dueNs` at the latest; `nowNs` and `dueNs` on one clock.
std::int64_t TimeoutBy(std::int64_t timeoutNs, std::uint64_t nowNs, std::uint64_t dueNs);

// Waits until something `watch` names is ready or `timeoutNs` has passed (-1: no end).
PollFound PollOnce(const PollWatch& watch, std::int64_t timeoutNs);

// After a poll that left nothing to read, what another this soon could find is what would
// have come a moment later: the checks the program makes many times in a row may skip their
// poll until the next, at most QUIET_NS later.
class QuietSpell {
 public:
  // Far below what anyone could tell, far above the few checks of one step of the program.
  static constexpr std::uint64_t QUIET_NS = 1'000'000;

  // A poll at `nowNs` left nothing to read (`quiet`), or not.
  void Polled(bool quiet, std::uint64_t nowNs) {
    quiet_ = quiet;
    if (quiet) quietAtNs_ = nowNs;
  }
  bool Holds(std::uint64_t nowNs) const { return quiet_ && nowNs - quietAtNs_ < QUIET_NS; }

 private:
  bool quiet_ = false;
  std::uint64_t quietAtNs_ = 0;
};

}  // namespace grivelholm::platform::host
