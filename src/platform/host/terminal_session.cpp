#include "platform/host/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/host/monotonic_clock.h"
#include "platform/host/start_failures.h"

namespace grivelholm::platform::host {

namespace {

// Our modes: raw, as cfmakeraw makes them. Bit 7 of every byte is kept and characters are
// eight bits, whatever the terminal had: a board's pseudo-terminal may start with ISTRIP, which
// would take bit 7 from every accented letter. Output is taken as it is: the renderer sends no
// LF, tab or lower-case letter that the terminal would need translated, and without
// processing the kernel moves a screen's bytes as they are, at half the cost.
termios OurModes(const termios& found) {
  termios modes = found;
  cfmakeraw(&modes);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

// `sequence` with every `mode` taken out of it.
std::string Without(std::string sequence, std::string_view mode) {
  for (std::size_t at = sequence.find(mode); at != std::string::npos; at = sequence.find(mode)) {
    sequence.erase(at, mode.size());
  }
  return sequence;
}

// What a fault writes to the terminal before the process dies: colours off, the cursor
// shown, the line-drawing set and the keypad back in their normal modes, and a fresh line
// for the shell.
std::string FaultRestoreBytes(const std::string& lineDrawingOff, const std::string& keypadLocal,
                              const std::string& modes) {
  return "\x1b[0m\x1b[?25h" + lineDrawingOff + keypadLocal + modes + "\r\n";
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
  close(tty_);
}

void TerminalSession::Start(const TerminalDescription& terminal) {
  if (tcgetattr(tty_, &savedModes_) != 0) {
    throw NoTerminal(std::string("the controlling terminal can't be used: ") +
                     std::strerror(errno));
  }
  modesSaved_ = true;
  const termios ours = OurModes(savedModes_);
  tcsetattr(tty_, TCSADRAIN, &ours);
  // The cursor keys' mode as the description's keys expect it, but not the keypad's
  // application mode (DECKPAM, ESC =): in it PuTTY sends its NumLock, /, * and - as what
  // descriptions name F1-F4. Without it every terminal's keypad types its own signs.
  keypadTransmit_ = Without(terminal.Capability("smkx"), "\x1b=");
  keypadLocal_ = Without(terminal.Capability("rmkx"), "\x1b>");
  // Before anything else is drawn: the terminal has all its room.
  Write(keypadTransmit_, nullptr);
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
    graceEndMs_ = MonotonicMs() + END_GRACE_MS;
  }
  // On the way out the grace is the end's; a write made before the program has begun has a
  // grace of its own.
  std::uint64_t& deadline = ending_ ? graceEndMs_ : ownDeadlineMs;
  if (deadline == 0) deadline = MonotonicMs() + END_GRACE_MS;
  const std::uint64_t now = MonotonicMs();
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
                           const WaitForRoom& wait, bool wholeGroup) {
  HandBack(lastBytes, wait);
  termios ours{};
  bool haveOurs = tcgetattr(tty_, &ours) == 0;
  if (!hungUp_) tcsetattr(tty_, TCSADRAIN, &savedModes_);
  signals.StopNow(wholeGroup);
  if (haveOurs && !hungUp_) tcsetattr(tty_, TCSADRAIN, &ours);
  Write(keypadTransmit_, wait);
}

}  // namespace grivelholm::platform::host
