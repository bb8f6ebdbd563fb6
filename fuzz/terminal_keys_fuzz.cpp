// Any byte stream from the terminal, decoded by the host's own key set-up and reading loop:
// the bytes go into the master side of a pseudo-terminal, and SetUpKeyDecoding and
// ReadDecodedKeys read them on the slave side. Nothing may crash or hang, a terminal can't make
// more keys than it sent bytes, every byte is consumed and no key is left inside ncurses, and
// a stream without ESC gives the keys of its bytes taken one by one (terminfo's single-byte
// keys, the rest assembled as UTF-8) however it is cut into reads, so that no key is lost
// after bytes that are no UTF-8.
//
// Input: the first byte picks the terminal type, the rest is what the terminal sends.
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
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
using grivelholm::platform::host::Utf8Assembler;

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
  if (!terminals[index]) terminals[index] = std::make_unique<Terminal>(TERMINAL_TYPES[index]);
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

// The terminfo key that `byte` alone is: a code, 0 for none, -1 when it starts a longer one.
int KeyOfByte(std::uint8_t byte) {
  if (byte == 0) return 0;
  const char alone[2] = {static_cast<char>(byte), '\0'};
  return key_defined(alone);
}

// The keys of a stream taken byte by byte in one piece, where no byte can start a sequence.
std::vector<KeyEvent> ExpectedOfStream(const std::uint8_t* stream, std::size_t length) {
  std::vector<KeyEvent> expected;
  Utf8Assembler utf8;
  for (std::size_t i = 0; i < length; ++i) {
    if (int code = KeyOfByte(stream[i]); code > 0) {
      utf8.Drop();
      expected.push_back(TranslateKeyCode(code));
    } else if (std::optional<char32_t> character = utf8.Add(stream[i])) {
      expected.push_back(TranslateCharacter(*character));
    }
  }
  return expected;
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
  Utf8Assembler utf8;  // a character cut between bursts waits here, as in the host
  for (std::size_t at = 0; at < length;) {
    const std::size_t piece = burst == 0 ? length : std::min(burst, length - at);
    terminal.Send(stream + at, piece);
    at += piece;
    // Read as the host reads: whenever the terminal is readable. Each read takes at least
    // one byte; more reads than that would mean a hang.
    std::size_t reads = 0;
    while (terminal.Pending() > 0) {
      FUZZ_CHECK(++reads <= piece);
      ReadDecodedKeys(terminal.Pad(), utf8, events);
    }
    // The terminal is no longer readable, so the host sleeps: no key may wait inside ncurses.
    FUZZ_CHECK(wgetch(terminal.Pad()) == ERR);
  }
  FUZZ_CHECK(events.size() <= length);
  for (const KeyEvent& event : events) CheckEvent(event);

  // Without ESC, and without a byte that starts a longer terminfo key, no byte can be part of
  // a sequence: the keys are those of the bytes one by one, wherever the bursts cut them.
  bool escapeFree = true;
  bool noPrefix = true;
  for (std::size_t i = 0; i < length; ++i) {
    escapeFree = escapeFree && stream[i] != 0x1B;
    noPrefix = noPrefix && KeyOfByte(stream[i]) >= 0;
  }
  if (!escapeFree) return 0;
  const std::vector<KeyEvent> expected = ExpectedOfStream(stream, length);
  if (noPrefix) FUZZ_CHECK(events == expected);
  // Whatever bytes of the upper half stand between them, each ASCII byte gives its own key
  // in order.
  FUZZ_CHECK(AsciiKeys(events) == AsciiKeys(expected));
  return 0;
}
