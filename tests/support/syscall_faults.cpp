/*
 * Builds small seccomp programs and installs them on the calling thread, so that chosen system
 * calls fail, do nothing or wait for a verdict. Both kinds start with the same preamble, go on
 * with a test of the call's number and end by allowing what did not match. Fixed faults are
 * compiled in the constructor and installed later by Plant(); a watched call goes through a
 * listener descriptor to a detached thread, which asks the callback.
 */
#include "support/syscall_faults.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <utility>

namespace grivelholm::testing {

namespace {

#if defined(__x86_64__)
constexpr unsigned OUR_ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned OUR_ARCH = AUDIT_ARCH_AARCH64;
#else
#error "no seccomp architecture for this processor"
#endif

sock_filter Statement(std::uint16_t code, std::uint32_t k) {
  return BPF_STMT(code, k);
}

sock_filter Jump(std::uint16_t code, std::uint32_t k, std::uint8_t ifTrue, std::uint8_t ifFalse) {
  return BPF_JUMP(code, k, ifTrue, ifFalse);
}

// Calls of another architecture's numbering are let through: the numbers below are ours.
std::vector<sock_filter> Preamble() {
  // A call of our architecture skips the early allow. The last load leaves the call's number in
  // the accumulator, where the comparisons appended later expect it.
  return {
      Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      Jump(BPF_JMP | BPF_JEQ | BPF_K, OUR_ARCH, 1, 0),
      Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
}

long InstallFilter(const std::vector<sock_filter>& program, unsigned flags) {
  sock_fprog filter{};
  filter.len = static_cast<unsigned short>(program.size());
  // The kernel only reads the program, so casting away const changes nothing.
  filter.filter = const_cast<sock_filter*>(program.data());
  // Without privileges a filter needs this; it also keeps set-user-ID programs from
  // running under it.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &filter);
}

void Answer(int listener, const SyscallAnswer& answer) {
  for (;;) {
    // Zeroed anew each round: the kernel refuses to fill a structure that is not all zero.
    seccomp_notif call{};
    if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) {
      if (errno == EINTR || errno == ENOENT) continue;
      return;
    }
    const int error = answer(call.data);
    seccomp_notif_resp response{};
    response.id = call.id;
    if (error == 0) {
      // Continuing requires the error and the value to be zero, as the initialiser left them.
      response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    } else {
      response.error = -error;
    }
    // The caller may have been interrupted meanwhile: its call is gone, nothing to answer.
    ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
  }
}

}  // namespace

SyscallFaults::SyscallFaults(std::span<const SyscallFault> faults) : faults_(faults.size()) {
  program_ = Preamble();
  for (const SyscallFault& fault : faults) {
    // A match falls through to the return below, anything else skips it. With a number listed
    // twice, the first entry decides.
    program_.push_back(
        Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(fault.number), 0, 1));
    program_.push_back(Statement(
        BPF_RET | BPF_K,
        SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(fault.error) & SECCOMP_RET_DATA)));
  }
  program_.push_back(Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
}

bool SyscallFaults::Plant() const {
  return faults_ == 0 || InstallFilter(program_, 0) == 0;
}

bool WatchSyscall(long number, SyscallAnswer answer) {
  std::vector<sock_filter> program = Preamble();
  program.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 1));
  program.push_back(Statement(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
  program.push_back(Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  // The answering thread starts first, so that the filter, which only this thread and its
  // later threads get, never holds it.
  std::promise<int> listener;
  std::future<int> told = listener.get_future();
  std::thread([told = std::move(told), answer = std::move(answer)]() mutable {
    if (const int fd = told.get(); fd >= 0) Answer(fd, answer);
  }).detach();
  const long fd = InstallFilter(program, SECCOMP_FILTER_FLAG_NEW_LISTENER);
  // Sent on failure too: -1 wakes the waiting thread, which then ends without answering.
  listener.set_value(fd >= 0 ? static_cast<int>(fd) : -1);
  return fd >= 0;
}

}  // namespace grivelholm::testing
