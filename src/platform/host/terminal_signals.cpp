#include "platform/host/terminal_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

// What a fault puts back; written only while g_faultArmed is false.
std::atomic<bool> g_faultArmed{false};
int g_faultFd = -1;
termios g_faultModes{};
char g_faultBytes[SignalWatch::FAULT_RESTORE_LIMIT];
std::size_t g_faultLength = 0;

// A stack of its own for the fault handler, so that a stack overflow can still restore.
constexpr std::size_t ALT_STACK_BYTES = 64 * 1024;
alignas(16) char g_altStack[ALT_STACK_BYTES];

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "signal handlers need lock-free atomics");

constexpr int FIXED_ENDING_SIGNALS[] = {SIGHUP,  SIGTERM,   SIGQUIT,  SIGUSR1, SIGUSR2,
                                        SIGALRM, SIGVTALRM, SIGPROF,  SIGXCPU, SIGXFSZ,
                                        SIGPOLL, SIGPWR,    SIGSTKFLT};
constexpr int FAULTS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr int OTHERS[] = {SIGINT, SIGWINCH, SIGTSTP, SIGCONT};

void Wake() {
  int fd = g_wakeWrite.load();
  if (fd >= 0) {
    char byte = 1;
    // A full pipe already wakes the waits; nothing more to do then.
    [[maybe_unused]] ssize_t ignored = write(fd, &byte, 1);
  }
}

extern "C" void OnSignal(int signalNumber) {
  int savedErrno = errno;
  switch (signalNumber) {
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
  Wake();
  errno = savedErrno;
}

extern "C" void OnEnding(int signalNumber, siginfo_t* info, void*) {
  int savedErrno = errno;
  // A write past the file size limit signals the writer itself; the write then fails with
  // EFBIG, which the program reports as a full disk. Only a SIGXFSZ sent by someone else
  // asks the program to end.
  bool ownWrite = signalNumber == SIGXFSZ && info != nullptr && info->si_code == SI_USER &&
                  info->si_pid == getpid();
  if (!ownWrite) {
    int none = 0;
    g_termination.compare_exchange_strong(none, signalNumber);
    Wake();
  }
  errno = savedErrno;
}

extern "C" void OnFault(int signalNumber) {
  // Only async-signal-safe calls from here on: the program's state can't be trusted.
  if (g_faultArmed.exchange(false)) {
    std::size_t done = 0;
    int attempts = 0;
    while (done < g_faultLength && attempts++ < 16) {
      ssize_t written = write(g_faultFd, g_faultBytes + done, g_faultLength - done);
      if (written > 0) {
        done += static_cast<std::size_t>(written);
      } else if (written < 0 && errno != EINTR) {
        break;
      }
    }
    tcsetattr(g_faultFd, TCSANOW, &g_faultModes);
  }
  // The default action, as if we had never caught it: a fault raised by the processor comes
  // again when the handler returns; one sent or raised is raised once more and delivered as
  // soon as the handler returns and unblocks it.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signalNumber, &fallback, nullptr);
  raise(signalNumber);
}

std::vector<int> AllEndingSignals() {
  std::vector<int> signals(std::begin(FIXED_ENDING_SIGNALS), std::end(FIXED_ENDING_SIGNALS));
  for (int rt = SIGRTMIN; rt <= SIGRTMAX; ++rt) signals.push_back(rt);
  return signals;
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

  // Keep a stack someone else (the sanitizer runtime) has set up; else bring our own.
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t ours{};
    ours.ss_sp = g_altStack;
    ours.ss_size = sizeof g_altStack;
    ownAltStack_ = sigaltstack(&ours, nullptr) == 0;
  }

  const auto install = [this](int signalNumber, struct sigaction action) {
    Installed entry{signalNumber, {}};
    if (sigaction(signalNumber, &action, &entry.previous) == 0) installed_.push_back(entry);
  };
  for (int signalNumber : AllEndingSignals()) {
    // One the parent set to be ignored (nohup does so for SIGHUP) ends nothing; it stays so.
    struct sigaction found = {};
    if (sigaction(signalNumber, nullptr, &found) == 0 && found.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    sigfillset(&action.sa_mask);
    action.sa_sigaction = OnEnding;
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    install(signalNumber, action);
  }
  for (int signalNumber : OTHERS) {
    struct sigaction action = {};
    sigfillset(&action.sa_mask);
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;
    install(signalNumber, action);
  }
  for (int signalNumber : FAULTS) {
    struct sigaction action = {};
    sigfillset(&action.sa_mask);
    action.sa_handler = OnFault;
    action.sa_flags = SA_ONSTACK;
    install(signalNumber, action);
  }
  struct sigaction ignore = {};
  sigemptyset(&ignore.sa_mask);
  ignore.sa_handler = SIG_IGN;
  install(SIGPIPE, ignore);
}

SignalWatch::~SignalWatch() {
  ForgetTerminal();
  for (auto it = installed_.rbegin(); it != installed_.rend(); ++it) {
    sigaction(it->signalNumber, &it->previous, nullptr);
  }
  if (ownAltStack_) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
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

void SignalWatch::StopNow(bool wholeGroup) {
  struct sigaction ours = {};
  struct sigaction stopping = {};
  stopping.sa_handler = SIG_DFL;
  sigemptyset(&stopping.sa_mask);
  sigaction(SIGTSTP, &stopping, &ours);
  // The default action stops the process here: a signal to one's own group reaches oneself
  // before kill returns.
  if (wholeGroup) {
    kill(0, SIGTSTP);
  } else {
    raise(SIGTSTP);
  }
  sigaction(SIGTSTP, &ours, nullptr);
}

namespace {

// The parent, process group and session of `pid` from /proc; false when it has gone.
bool ProcessOf(const std::string& pid, pid_t& parent, pid_t& group, pid_t& session) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The name between the parentheses may hold anything, spaces and parentheses included.
  std::size_t end = line.rfind(')');
  if (end == std::string::npos) return false;
  std::istringstream rest(line.substr(end + 1));
  char state = 0;
  return static_cast<bool>(rest >> state >> parent >> group >> session);
}

}  // namespace

bool SignalWatch::StopCanBeResumed() {
  const pid_t group = getpgrp();
  const pid_t session = getsid(0);
  const auto resumes = [group, session](pid_t parent) {
    return getpgid(parent) != group && getsid(parent) == session;
  };
  if (resumes(getppid())) return true;  // the usual case: a job of its own
  // Others of the group (a pipeline, a script that started the program) may have such a
  // parent instead.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t parent = 0, memberGroup = 0, memberSession = 0;
    if (!ProcessOf(name, parent, memberGroup, memberSession)) continue;
    if (memberGroup == group && resumes(parent)) return true;
  }
  return false;
}

int SignalWatch::TerminationSignal() {
  return g_termination.load();
}

void SignalWatch::RememberTerminal(int fd, const termios& modes, std::string_view bytes) {
  g_faultArmed.store(false);
  g_faultFd = fd;
  g_faultModes = modes;
  g_faultLength = std::min(bytes.size(), FAULT_RESTORE_LIMIT);
  std::memcpy(g_faultBytes, bytes.data(), g_faultLength);
  g_faultArmed.store(true);
}

void SignalWatch::ForgetTerminal() {
  g_faultArmed.store(false);
}

}  // namespace grivelholm::platform::host
