// Faults of the kernel's own calls, planted with a seccomp filter, so that a test reaches
// the program's real calls: a disk that turns out full when the data is synchronised, a
// lock that does nothing, a path walk that the kernel asks to be retried. A filter lasts as
// long as the process: plant one only in a child (after fork, before exec or the test's
// own work), never in the test runner.
#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>

#include <functional>
#include <span>
#include <vector>

namespace grivelholm::testing {

struct SyscallFault {
  long number;  // SYS_...
  int error;    // the call fails with this errno; 0: it does nothing and returns 0
};

// Made before the fork; Plant() then uses only async-signal-safe calls.
class SyscallFaults {
 public:
  explicit SyscallFaults(std::span<const SyscallFault> faults);
  // From now on, in this thread and the threads and programs it starts. False when the
  // kernel refused the filter.
  bool Plant() const;
  bool Empty() const { return faults_ == 0; }

 private:
  std::vector<sock_filter> program_;
  std::size_t faults_ = 0;
};

// Each call `number` this thread makes from now on (and the threads it starts later) waits
// for `answer`, which runs on a thread of its own: it returns the errno to fail the call
// with, or 0 to let the kernel make it as asked. For a forked child; it stays to its end.
// False when the kernel refused.
using SyscallAnswer = std::function<int(const seccomp_data& call)>;
bool WatchSyscall(long number, SyscallAnswer answer);

}  // namespace grivelholm::testing
