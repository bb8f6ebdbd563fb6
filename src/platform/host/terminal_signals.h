// The signals the host machine answers. Every signal whose default action would end the
// program ends it through the program's own end instead, so that the terminal is put back
// and the answer file closed: SIGHUP, SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
// SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGPWR, SIGSTKFLT and the real-time signals. SIGINT is
// the Break key, SIGWINCH a new terminal size, SIGTSTP a request to stop (the terminal is
// handed back first) and SIGCONT a return from a stop; SIGPIPE is ignored so that a write to
// a reader that has gone fails instead. These handlers only record the signal and wake a
// pipe that the waits poll. A signal the parent set to be ignored (nohup) stays ignored.
//
// The faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS) can't wait for the
// program: their handler writes bytes prepared beforehand to the terminal, sets the saved
// modes back, and then takes the default action after all, so the exit status and a core
// dump stay what they would have been.
#pragma once

#include <termios.h>

#include <csignal>
#include <string_view>
#include <vector>

namespace grivelholm::platform::host {

class SignalWatch {
 public:
  // Installs the handlers; throws std::system_error when the wake-up pipe can't be made.
  SignalWatch();
  // Puts back the dispositions found before.
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Readable whenever a signal has arrived since the last Take.
  int WakeFd() const;

  struct Arrived {
    bool interrupt = false;  // SIGINT
    bool resize = false;     // SIGWINCH
    bool stop = false;       // SIGTSTP
    bool resumed = false;    // SIGCONT
  };
  // Returns what arrived since the last call; `drain` empties the wake-up pipe first (when a
  // poll found it readable).
  Arrived Take(bool drain);

  // The first signal received that asks the program to end, or 0; it stays set.
  static int TerminationSignal();

  // Stops the process as SIGTSTP would have, or its whole process group as the terminal's
  // suspend key does (the script that started it stops with it, and the shell sees its job
  // stopped); returns once it is continued.
  void StopNow(bool wholeGroup = false);

  // Whether a stop could be resumed: the process group is not orphaned, so a member has a
  // parent in another group of the same session (a shell with job control). In an orphaned
  // group, a BBS door's or a program started straight by a terminal, the kernel would throw
  // the stop away.
  static bool StopCanBeResumed();

  // What a fault puts back before the process dies: `modes` on the terminal `fd`, after
  // writing `bytes` (at most FAULT_RESTORE_LIMIT of them) to it. Until it is called, and
  // after ForgetTerminal, a fault only takes its default action.
  static constexpr std::size_t FAULT_RESTORE_LIMIT = 256;
  static void RememberTerminal(int fd, const termios& modes, std::string_view bytes);
  static void ForgetTerminal();

 private:
  struct Installed {
    int signalNumber;
    struct sigaction previous;
  };
  std::vector<Installed> installed_;
  bool ownAltStack_ = false;
};

}  // namespace grivelholm::platform::host
