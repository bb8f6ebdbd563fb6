// The signals the host machine answers: SIGHUP and SIGTERM ask the program to end, SIGINT is
// the Break key, SIGWINCH a new terminal size, SIGTSTP a request to stop (the terminal is
// handed back first) and SIGCONT a return from a stop; SIGPIPE and SIGXFSZ are ignored so
// that writes fail instead. Handlers only record the signal and wake a pipe that the waits
// poll.
#pragma once

#include <csignal>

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

  // The first SIGHUP or SIGTERM received, or 0; it stays set.
  static int TerminationSignal();

  // Stops the process as SIGTSTP would have; returns once it is continued.
  void StopNow();

 private:
  struct sigaction previous_[8] = {};
};

}  // namespace grivelholm::platform::host
