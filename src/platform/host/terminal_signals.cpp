#include "platform/host/terminal_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace grivelholm::platform::host {

namespace {

// The only process-wide state of the host: what a signal handler may touch.
std::atomic<int> g_termination{0};
std::atomic<bool> g_interrupt{false};
std::atomic<bool> g_resize{false};
std::atomic<bool> g_stop{false};
std::atomic<bool> g_resumed{false};
std::atomic<int> g_wakeRead{-1};
std::atomic<int> g_wakeWrite{-1};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "signal handlers need lock-free atomics");

constexpr int WATCHED[] = {SIGHUP, SIGTERM, SIGINT, SIGWINCH, SIGTSTP, SIGCONT, SIGPIPE, SIGXFSZ};

extern "C" void OnSignal(int signalNumber) {
  int savedErrno = errno;
  switch (signalNumber) {
    case SIGHUP:
    case SIGTERM: {
      int none = 0;
      g_termination.compare_exchange_strong(none, signalNumber);
      break;
    }
    case SIGINT:
      g_interrupt.store(true);
      break;
    case SIGWINCH:
      g_resize.store(true);
      break;
    case SIGTSTP:
      g_stop.store(true);
      break;
    case SIGCONT:
      g_resumed.store(true);
      break;
    default:
      break;
  }
  int fd = g_wakeWrite.load();
  if (fd >= 0) {
    char byte = 1;
    // A full pipe already wakes the waits; nothing more to do then.
    [[maybe_unused]] ssize_t ignored = write(fd, &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

SignalWatch::SignalWatch() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  g_wakeRead.store(fds[0]);
  g_wakeWrite.store(fds[1]);
  g_termination.store(0);
  g_interrupt.store(false);
  g_resize.store(false);
  g_stop.store(false);
  g_resumed.store(false);

  for (std::size_t i = 0; i < std::size(WATCHED); ++i) {
    int signalNumber = WATCHED[i];
    struct sigaction action = {};
    sigfillset(&action.sa_mask);
    if (signalNumber == SIGPIPE || signalNumber == SIGXFSZ) {
      action.sa_handler = SIG_IGN;
    } else {
      action.sa_handler = OnSignal;
      action.sa_flags = SA_RESTART;
    }
    sigaction(signalNumber, &action, &previous_[i]);
  }
}

SignalWatch::~SignalWatch() {
  for (std::size_t i = 0; i < std::size(WATCHED); ++i) {
    sigaction(WATCHED[i], &previous_[i], nullptr);
  }
  int readFd = g_wakeRead.exchange(-1);
  int writeFd = g_wakeWrite.exchange(-1);
  close(readFd);
  close(writeFd);
}

int SignalWatch::WakeFd() const {
  return g_wakeRead.load();
}

SignalWatch::Arrived SignalWatch::Take(bool drain) {
  // Empty the pipe before reading the flags: a signal that comes in between leaves a byte
  // behind, so the next poll wakes for it instead of sleeping past it.
  char buffer[64];
  while (drain && read(g_wakeRead.load(), buffer, sizeof buffer) > 0) {
  }
  Arrived arrived;
  arrived.interrupt = g_interrupt.exchange(false);
  arrived.resize = g_resize.exchange(false);
  arrived.stop = g_stop.exchange(false);
  arrived.resumed = g_resumed.exchange(false);
  return arrived;
}

void SignalWatch::StopNow() {
  struct sigaction ours = {};
  struct sigaction stopping = {};
  stopping.sa_handler = SIG_DFL;
  sigemptyset(&stopping.sa_mask);
  sigaction(SIGTSTP, &stopping, &ours);
  raise(SIGTSTP);  // the default action stops the process here
  sigaction(SIGTSTP, &ours, nullptr);
}

int SignalWatch::TerminationSignal() {
  return g_termination.load();
}

}  // namespace grivelholm::platform::host
