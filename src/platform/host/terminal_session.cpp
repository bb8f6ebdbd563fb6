#include "platform/host/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "platform/host/host_machine.h"
#include "platform/host/terminal_keys.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

#if defined(__SANITIZE_ADDRESS__)
#define GRIVELHOLM_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GRIVELHOLM_LEAK_CHECK 1
#endif
#endif
#ifdef GRIVELHOLM_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace grivelholm::platform::host {

namespace {

// newterm reads the terminal's description; it is the only reading. When there is none,
// ncurses keeps the screen it had begun, and the program ends at once anyway.
//
// ncurses is given the PC's 25 x 80 for its own screen, whatever the window's size: it only
// decodes keys, and a size of its own would only hurt. A window of 65535 x 65535 would have
// it allocate four billion cells and fail; a tiny one sends it down paths that write to the
// terminal while it starts. The program reads the window's size itself.
SCREEN* NewTerm(const char* type, FILE* out, FILE* in) {
  // (Not named lines and columns: term.h makes those macros.)
  std::optional<std::string> savedRows, savedColumns;
  if (const char* value = std::getenv("LINES")) savedRows = value;
  if (const char* value = std::getenv("COLUMNS")) savedColumns = value;
  setenv("LINES", "25", 1);
  setenv("COLUMNS", "80", 1);
#ifdef GRIVELHOLM_LEAK_CHECK
  __lsan_disable();
#endif
  SCREEN* screen = newterm(type, out, in);
#ifdef GRIVELHOLM_LEAK_CHECK
  __lsan_enable();
#endif
  if (savedRows) {
    setenv("LINES", savedRows->c_str(), 1);
  } else {
    unsetenv("LINES");
  }
  if (savedColumns) {
    setenv("COLUMNS", savedColumns->c_str(), 1);
  } else {
    unsetenv("COLUMNS");
  }
  return screen;
}

// The terminal's output processing off: the renderer sends no LF, tab or lower-case letter
// that the terminal would need translated, and without it the kernel moves a screen's bytes
// as they are, at half the cost. Restored with the rest of the modes at the end.
void TakeOutputAsIs(int tty) {
  termios modes{};
  if (tcgetattr(tty, &modes) != 0 || (modes.c_oflag & OPOST) == 0) return;
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tcsetattr(tty, TCSADRAIN, &modes);
}

// What a fault writes to the terminal before the process dies: colours off, the cursor
// shown, the line-drawing set and the keypad back in their normal modes, and a fresh line
// for the shell.
std::string FaultRestoreBytes(const std::string& lineDrawingOff, const std::string& keypadLocal,
                              const std::string& modes) {
  return "\x1b[0m\x1b[?25h" + lineDrawingOff + keypadLocal + modes + "\r\n";
}

std::uint64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
}

}  // namespace

// Non-blocking, so that a terminal that stops taking bytes (a stalled connection, a board
// that no longer reads its door's pty) can't hold a write: the writes wait in poll, which
// wakes for signals and keys. This open file is our own; no one else's descriptor changes.
TerminalSession::TerminalSession()
    : tty_(open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {
  if (tty_ < 0) {
    throw NoTerminal(std::string("there is no terminal to run on (/dev/tty: ") +
                     std::strerror(errno) + ")");
  }
}

TerminalSession::~TerminalSession() {
  if (pad_ != nullptr) delwin(pad_);
  if (screen_ != nullptr) delscreen(screen_);
  if (cursesOut_ != nullptr) fclose(cursesOut_);
  if (cursesIn_ != nullptr) fclose(cursesIn_);
  close(tty_);
}

void TerminalSession::Start() {
  if (tcgetattr(tty_, &savedModes_) != 0) {
    throw NoTerminal(std::string("the controlling terminal can't be used: ") +
                     std::strerror(errno));
  }
  modesSaved_ = true;
  StartCurses();
  TakeOutputAsIs(tty_);
}

void TerminalSession::StartCurses() {
  // ncurses only decodes keys here. Its own output (the alternate screen, scroll region,
  // attribute resets it queues while starting) must never reach the terminal, and setting
  // the terminfo strings to null after newterm is too late: they are queued inside it. So
  // its output descriptor is pointed at /dev/null once the modes are set, and we send the
  // keypad strings ourselves.
  int outFd = fcntl(tty_, F_DUPFD_CLOEXEC, 3);
  int inFd = fcntl(tty_, F_DUPFD_CLOEXEC, 3);
  if (outFd >= 0) cursesOut_ = fdopen(outFd, "w");
  if (inFd >= 0) cursesIn_ = fdopen(inFd, "r");
  if (cursesOut_ == nullptr || cursesIn_ == nullptr) {
    if (cursesOut_ == nullptr && outFd >= 0) close(outFd);
    if (cursesIn_ == nullptr && inFd >= 0) close(inFd);
    throw NoTerminal(std::string("the terminal can't be opened: ") + std::strerror(errno));
  }

  // Without a description of the terminal, or with one that can't place the cursor, the
  // screen can't be drawn: guessing would send sequences the terminal may show as text.
  const char* term = std::getenv("TERM");
  if (term == nullptr || term[0] == '\0') {
    throw NoTerminal("TERM is not set, so the terminal's type is unknown");
  }
  screen_ = NewTerm(term, cursesOut_, cursesIn_);
  if (screen_ == nullptr) {
    throw NoTerminal(std::string("the system has no description of the terminal type TERM=") +
                     term);
  }
  pad_ = newpad(1, 1);
  if (pad_ == nullptr) throw NoTerminal("the terminal's keys can't be read: out of memory");
  SetUpKeyDecoding(pad_, cursesOut_);
  if (Capability("cup").empty()) {
    throw NoTerminal(std::string("the terminal type TERM=") + term +
                     " can't place the cursor, which drawing the screen needs");
  }
  keypadLocal_ = Capability("rmkx");
  keypadTransmit_ = Capability("smkx");
  // Before anything else is drawn: the terminal has all its room.
  Write(keypadTransmit_, nullptr);
}

std::string TerminalSession::Capability(const char* name) const {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return value;
}

int TerminalSession::Number(const char* name) const {
  return tigetnum(name);
}

TerminalSize TerminalSession::Size() const {
  winsize window{};
  if (ioctl(tty_, TIOCGWINSZ, &window) != 0) return TerminalSize{};
  return NormalizeSize(window.ws_row, window.ws_col);
}

int TerminalSession::BytesWaiting() const {
  int waiting = 0;
  if (ioctl(tty_, FIONREAD, &waiting) != 0) waiting = 0;
  return waiting;
}

void TerminalSession::Write(std::string_view bytes, const WaitForRoom& wait) {
  if (writing_) {
    heldBack_.append(bytes);
    return;
  }
  writing_ = true;
  Send(bytes, wait);
  while (!heldBack_.empty()) {
    const std::string next = std::move(heldBack_);
    heldBack_.clear();
    Send(next, wait);
  }
  writing_ = false;
}

void TerminalSession::Send(std::string_view bytes, const WaitForRoom& wait) {
  // Copied once the terminal is full: what the wait does meanwhile (a resize, say) may
  // change the buffer the bytes came from.
  std::string rest;
  std::uint64_t ownDeadlineMs = 0;
  while (!hungUp_ && !dropping_ && !bytes.empty()) {
    ssize_t written = write(tty_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (rest.data() != bytes.data()) {
        rest.assign(bytes);
        bytes = rest;
      }
      if (!AwaitRoom(wait, ownDeadlineMs)) return;
    } else {
      HangUp();
    }
  }
}

bool TerminalSession::AwaitRoom(const WaitForRoom& wait, std::uint64_t& ownDeadlineMs) {
  if (!ending_ && wait) {
    if (wait()) return true;
    ending_ = true;
    graceEndMs_ = NowMs() + END_GRACE_MS;
  }
  // On the way out the grace is the end's; a write made before the program has begun has a
  // grace of its own.
  std::uint64_t& deadline = ending_ ? graceEndMs_ : ownDeadlineMs;
  if (deadline == 0) deadline = NowMs() + END_GRACE_MS;
  const std::uint64_t now = NowMs();
  if (now >= deadline) {
    dropping_ = ending_;
    return false;
  }
  // Only the terminal's room is waited for then, and only until the grace is over.
  pollfd room{tty_, POLLOUT, 0};
  poll(&room, 1, static_cast<int>(deadline - now));
  return true;
}

void TerminalSession::HangUp() {
  hungUp_ = true;
}

void TerminalSession::RememberForFaults(const std::string& lineDrawingOff,
                                        const std::string& rendererModes) {
  SignalWatch::RememberTerminal(tty_, savedModes_,
                                FaultRestoreBytes(lineDrawingOff, keypadLocal_, rendererModes));
}

void TerminalSession::HandBack(std::string_view lastBytes, const WaitForRoom& wait) {
  Write(std::string(lastBytes) + keypadLocal_, wait);
}

void TerminalSession::RestoreModes() {
  // Bytes the terminal never took can't be waited for.
  if (modesSaved_ && !hungUp_) tcsetattr(tty_, dropping_ ? TCSANOW : TCSADRAIN, &savedModes_);
}

void TerminalSession::Stop(std::string_view lastBytes, SignalWatch& signals,
                           const WaitForRoom& wait) {
  HandBack(lastBytes, wait);
  termios ours{};
  bool haveOurs = tcgetattr(tty_, &ours) == 0;
  if (!hungUp_) tcsetattr(tty_, TCSADRAIN, &savedModes_);
  signals.StopNow();
  if (haveOurs && !hungUp_) tcsetattr(tty_, TCSADRAIN, &ours);
  Write(keypadTransmit_, wait);
}

}  // namespace grivelholm::platform::host
