// Any byte stream from the terminal, decoded by the host's own key set-up and reading loop:
// the bytes go into the master side of a pseudo-terminal, and SetUpKeyDecoding and
// ReadDecodedKeys read them on the slave side. Nothing may crash or hang, a terminal can't make
// more keys than it sent bytes, every byte is consumed and no key is left inside ncurses, and
// a stream of plain ASCII control and printable bytes gives exactly one key per byte.
//
// Input: the first byte picks the terminal type, the rest is what the terminal sends.
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#define NCURSES_NOMACROS
#include <curses.h>

#include "fuzz_check.h"
#include "platform/host/terminal_keys.h"

namespace {

using grivelholm::platform::host::KeyEvent;
using grivelholm::platform::host::ReadDecodedKeys;
using grivelholm::platform::host::SetUpKeyDecoding;
using grivelholm::platform::host::TranslateCharacter;
using grivelholm::platform::host::TranslateKeyCode;

// Terminal types whose key tables differ; all ship with ncurses-base.
constexpr std::array<const char*, 6> TERMINAL_TYPES = {
    "xterm-256color", "linux", "screen-256color", "rxvt-unicode-256color", "tmux-256color", "vt220",
};
// Longer streams add nothing a shorter one can't reach, and must fit the pty's buffer.
constexpr std::size_t MAX_STREAM = 1024;
// Shorter than the host's: a lone Esc costs this much on every input.
constexpr int ESCAPE_DELAY_MS = 5;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::perror(what);
    std::abort();
  }
}

// One pseudo-terminal with ncurses on its slave side, set up for key decoding by the host's
// own set-up; made once per terminal type.
class Terminal {
 public:
  explicit Terminal(const char* type) {
    Check(openpty(&master_, &slave_, nullptr, nullptr, nullptr) == 0, "openpty");
    input_ = fdopen(dup(slave_), "r");
    output_ = fdopen(dup(slave_), "w");
    Check(input_ != nullptr && output_ != nullptr, "fdopen");
    screen_ = newterm(type, output_, input_);
    Check(screen_ != nullptr, "newterm");
    pad_ = newpad(1, 1);
    Check(pad_ != nullptr, "newpad");
    Check(SetUpKeyDecoding(pad_, output_, ESCAPE_DELAY_MS), "/dev/null");
  }

  void Select() const { set_term(screen_); }
  WINDOW* Pad() const { return pad_; }

  void Send(const std::uint8_t* data, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
      ssize_t n = write(master_, data + sent, size - sent);
      Check(n > 0, "write to the pty");
      sent += static_cast<std::size_t>(n);
    }
    // The pty hands bytes over asynchronously; wait until the slave holds all of them, so
    // that the decoding depends on the bytes alone and not on timing.
    for (int tries = 0; tries < 100000 && Pending() < static_cast<int>(size); ++tries) {
      usleep(10);
    }
  }

  // Bytes sent but not yet read by ncurses.
  int Pending() const {
    int count = 0;
    ioctl(slave_, FIONREAD, &count);
    return count;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  FILE* input_ = nullptr;
  FILE* output_ = nullptr;
  SCREEN* screen_ = nullptr;
  WINDOW* pad_ = nullptr;
};

Terminal& TerminalOfType(std::size_t index) {
  // The terminals live for the whole fuzzing process: newterm is far too slow per input.
  static std::array<std::unique_ptr<Terminal>, TERMINAL_TYPES.size()> terminals;
  if (!terminals[index]) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    terminals[index] = std::make_unique<Terminal>(TERMINAL_TYPES[index]);
  }
  terminals[index]->Select();
  return *terminals[index];
}

void CheckEvent(const KeyEvent& event) {
  FUZZ_CHECK(event.kind == KeyEvent::Kind::None || event.kind == KeyEvent::Kind::Key ||
             event.kind == KeyEvent::Kind::Break || event.kind == KeyEvent::Kind::Resize);
  if (event.kind == KeyEvent::Kind::Key && event.key.character == 0) {
    FUZZ_CHECK(event.key.scanCode != 0);
  }
}

// The key a single byte makes when no escape sequence can be involved.
KeyEvent ExpectedOfByte(std::uint8_t byte) {
  const char alone[2] = {static_cast<char>(byte), '\0'};
  if (byte != 0) {
    int code = key_defined(alone);
    if (code > 0) return TranslateKeyCode(code);
  }
  return TranslateCharacter(byte);
}

// The keys from ASCII bytes: those from the upper half carry scan code 0 (or are unknown);
// an ASCII key never does.
std::vector<KeyEvent> AsciiKeys(const std::vector<KeyEvent>& all) {
  std::vector<KeyEvent> kept;
  for (const KeyEvent& event : all) {
    const bool fromUpperHalf = event.kind == KeyEvent::Kind::None ||
                               (event.kind == KeyEvent::Kind::Key && event.key.scanCode == 0);
    if (!fromUpperHalf) kept.push_back(event);
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return -1;
  Terminal& terminal = TerminalOfType(data[0] % TERMINAL_TYPES.size());
  // The rest of the first byte cuts the stream into bursts, as a terminal or a network may
  // deliver it; 0 sends it in one piece.
  const std::size_t burst = static_cast<std::size_t>(data[0] / TERMINAL_TYPES.size()) * 4;
  const std::uint8_t* stream = data + 1;
  const std::size_t length = std::min(size - 1, MAX_STREAM);
  flushinp();  // nothing an earlier input left behind

  std::vector<KeyEvent> events;
  for (std::size_t at = 0; at < length;) {
    const std::size_t piece = burst == 0 ? length : std::min(burst, length - at);
    terminal.Send(stream + at, piece);
    at += piece;
    // Read as the host reads: whenever the terminal is readable. Each read takes at least
    // one byte; more reads than that would mean a hang.
    std::size_t reads = 0;
    while (terminal.Pending() > 0) {
      FUZZ_CHECK(++reads <= piece);
      ReadDecodedKeys(terminal.Pad(), events);
    }
    // The terminal is no longer readable, so the host sleeps: no key may wait inside ncurses.
    FUZZ_CHECK(wgetch(terminal.Pad()) == ERR);
  }
  FUZZ_CHECK(events.size() <= length);
  for (const KeyEvent& event : events) CheckEvent(event);

  // Without ESC no byte below 0x80 can be part of a sequence, so each gives its own key in
  // order, whatever bytes of the upper half stand between them.
  bool escapeFree = true;
  std::vector<KeyEvent> expected;
  for (std::size_t i = 0; i < length; ++i) {
    escapeFree = escapeFree && stream[i] != 0x1B;
    if (stream[i] < 0x80) expected.push_back(ExpectedOfByte(stream[i]));
  }
  if (escapeFree) FUZZ_CHECK(AsciiKeys(events) == AsciiKeys(expected));
  return 0;
}
