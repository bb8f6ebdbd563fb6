// Bytes from the terminal, decoded by the host's own key table and reading: the bytes go into
// the master side of a pseudo-terminal, and the terminal description's keys and ReadKeys read
// them on the slave side. Each burst is read at a moment of its own, a pause after the last.
//
// Input: the first byte picks the terminal type (first byte % 6) and the kind of run (first
// byte / 6):
// - below 32, any bytes, cut into bursts of 4 times that many bytes (0: one piece). Nothing may
//   crash or hang, a terminal can't make more keys than it sent bytes, every byte is read, and
//   a stream without ESC gives the keys of its characters taken one by one (CR LF and CR NUL
//   one Enter), however it is cut into bursts.
// - 32 and up, a typed stream, read whole (32) or at most (first byte / 6 - 32) bytes at a
//   time: pairs of bytes, each a key (a character, a control character,
//   a key of the terminal's table, Alt and a character, Esc, a character of the upper half), a
//   pause, or the place of a reply (a device report, a terminal string, a paste marker). The
//   stream is typed once without the reply and once with it: the keys must be the same.

#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/host/key_read.h"
#include "platform/host/scan_codes.h"
#include "platform/host/terminal_description.h"
#include "platform/host/terminal_keys.h"

namespace {

using grivelholm::platform::host::KeyDecoder;
using grivelholm::platform::host::KeyEvent;
using grivelholm::platform::host::KeyTable;
using grivelholm::platform::host::ReadKeys;
using grivelholm::platform::host::TerminalDescription;
using grivelholm::platform::host::TranslateCharacter;
using grivelholm::platform::host::Utf8Assembler;

// Terminal types whose key tables differ; all ship with ncurses-base.
constexpr std::array<const char*, 6> TERMINAL_TYPES = {
    "xterm-256color", "linux", "screen-256color", "rxvt-unicode-256color", "tmux-256color", "vt220",
};
// Longer streams add nothing a shorter one can't reach, and must fit the pty's buffer.
constexpr std::size_t MAX_STREAM = 1024;
// Between two bursts: longer than any wait of the decoder.
constexpr std::uint64_t PAUSE_NS = 60'000'000'000;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::perror(what);
    std::abort();
  }
}

// Adds to `sequences`, in byte order, the keys of `keys` that begin with `start`, found as the
// decoder finds them: byte by byte, going on while the bytes are a key or the start of one.
void CollectKeys(const KeyTable& keys, std::string& start, std::vector<std::string>& sequences) {
  for (int byte = 0; byte < 256; ++byte) {
    start.push_back(static_cast<char>(byte));
    int code = 0;
    const KeyTable::Match match = keys.Find(start, code);
    if (match == KeyTable::Match::Key) sequences.push_back(start);
    if (match != KeyTable::Match::None) CollectKeys(keys, start, sequences);
    start.pop_back();
  }
}

// One pseudo-terminal in raw mode, as the host takes it, with the keys of a terminal type's
// description; made once per terminal type.
class Terminal {
 public:
  explicit Terminal(const char* type) {
    Check(openpty(&master_, &slave_, nullptr, nullptr, nullptr) == 0, "openpty");
    termios modes{};
    Check(tcgetattr(slave_, &modes) == 0, "tcgetattr");
    cfmakeraw(&modes);
    Check(tcsetattr(slave_, TCSANOW, &modes) == 0, "tcsetattr");
    keys_ = TerminalDescription::FromTerminfo(type, slave_).Keys();
    std::string start;
    CollectKeys(keys_, start, sequences_);
  }

  const KeyTable& Keys() const { return keys_; }
  // Every key of the table, in byte order.
  const std::vector<std::string>& Sequences() const { return sequences_; }

  // Sends `bursts` one by one, each read by the host's loop, at most `limit` bytes at a time
  // as the host's key queue has room, once it has reached the slave side, as the host reads
  // when the terminal has become readable.
  std::vector<KeyEvent> Type(const std::vector<std::string>& bursts, std::size_t limit) {
    KeyDecoder decoder(keys_);
    std::vector<KeyEvent> events;
    std::uint64_t now = 0;
    for (const std::string& burst : bursts) {
      Send(burst);
      // Each read takes at least one byte; more reads than that would mean a hang.
      std::size_t reads = 0;
      while (Pending() > 0) {
        FUZZ_CHECK(++reads <= burst.size());
        ReadKeys(slave_, decoder, limit, now, events);
      }
      // After a pause nothing waits any more.
      now += PAUSE_NS;
      decoder.Expire(now, events);
      FUZZ_CHECK(!decoder.Deadline().has_value());
    }
    return events;
  }

 private:
  void Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = write(master_, bytes.data() + sent, bytes.size() - sent);
      Check(n > 0, "write to the pty");
      sent += static_cast<std::size_t>(n);
    }
    // The pty hands bytes over asynchronously; wait until the slave holds all of them, so
    // that the decoding depends on the bytes alone and not on timing.
    for (int tries = 0; tries < 100000 && Pending() < static_cast<int>(bytes.size()); ++tries) {
      usleep(10);
    }
  }

  // Bytes sent but not yet read.
  int Pending() const {
    int count = 0;
    ioctl(slave_, FIONREAD, &count);
    return count;
  }

  int master_ = -1;
  int slave_ = -1;
  KeyTable keys_;
  std::vector<std::string> sequences_;
};

Terminal& TerminalOfType(std::size_t index) {
  // The terminals live for the whole fuzzing process: newterm is far too slow per input.
  static std::array<std::unique_ptr<Terminal>, TERMINAL_TYPES.size()> terminals;
  if (!terminals[index]) terminals[index] = std::make_unique<Terminal>(TERMINAL_TYPES[index]);
  return *terminals[index];
}

void CheckEvent(const KeyEvent& event) {
  FUZZ_CHECK(event.kind == KeyEvent::Kind::None || event.kind == KeyEvent::Kind::Key ||
             event.kind == KeyEvent::Kind::Break || event.kind == KeyEvent::Kind::Resize ||
             event.kind == KeyEvent::Kind::Unheld || event.kind == KeyEvent::Kind::Suspend);
  if (event.kind == KeyEvent::Kind::Key && event.key.character == 0) {
    FUZZ_CHECK(event.key.scanCode != 0);
  }
}

// The keys of a stream without ESC, its characters taken one by one.
std::vector<KeyEvent> KeysOfCharacters(std::string_view stream) {
  std::vector<KeyEvent> expected;
  Utf8Assembler utf8;
  bool afterCr = false;
  for (char c : stream) {
    const auto byte = static_cast<std::uint8_t>(c);
    const bool telnetTail = afterCr && (byte == '\n' || byte == 0);
    afterCr = !telnetTail && byte == '\r';
    if (telnetTail) continue;
    if (std::optional<char32_t> character = utf8.Add(byte)) {
      expected.push_back(TranslateCharacter(*character));
    }
  }
  return expected;
}

void RunRawStream(Terminal& terminal, std::size_t burst, std::string_view stream) {
  std::vector<std::string> bursts;
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t piece = burst == 0 ? stream.size() : std::min(burst, stream.size() - at);
    bursts.emplace_back(stream.substr(at, piece));
    at += piece;
  }
  const std::vector<KeyEvent> events = terminal.Type(bursts, SIZE_MAX);
  FUZZ_CHECK(events.size() <= stream.size());
  for (const KeyEvent& event : events) CheckEvent(event);
  if (stream.find('\x1b') == std::string_view::npos) FUZZ_CHECK(events == KeysOfCharacters(stream));
}

// What a terminal sends by itself; each is dropped whole.
std::string Reply(std::uint8_t kind, std::string_view data, const KeyTable& keys) {
  std::string digits;
  for (char c : data) digits += static_cast<char>('0' + static_cast<std::uint8_t>(c) % 10);
  switch (kind % 12) {
    case 0:
      return "\x1b[?64;1;2;6;9;15;18;21;22c";  // device attributes
    case 1:
      return "\x1b[>41;" + digits + ";0c";  // secondary device attributes
    case 2: {
      // A cursor position report, unless it has the form of one of the terminal's keys.
      std::string report = "\x1b[" + digits + ";" + digits + "R";
      int code = 0;
      return keys.Find(report, code) == KeyTable::Match::Key ? std::string() : report;
    }
    case 3:
      return "\x1b[I";  // focus in
    case 4:
      return "\x1b[O";  // focus out
    case 5:
      return "\x1b[?2004;" + digits + "$y";  // mode report
    case 6:
      return "\x1b[8;25;80t";  // window size report
    case 7: {
      std::string title;  // any printable text, then BEL
      for (char c : data) title += static_cast<char>(0x20 + static_cast<std::uint8_t>(c) % 95);
      return "\x1b]l" + title + "\a";
    }
    case 8:
      return "\x1b]11;rgb:0000/0000/0000\x1b\\";  // a colour report to ST
    case 9:
      return "\x1bP1$r0;1m\x1b\\";  // DCS
    case 10:
      return "\x1b_Gi=1;OK\x1b\\";  // APC
    default:
      return kind % 2 == 0 ? "\x1b[200~" : "\x1b[201~";  // paste markers
  }
}

// Bytes that mean something else when more follow at once: typed, they end their burst.
bool AwaitsRest(std::string_view key, const KeyTable& keys) {
  int code = 0;
  return key == "\x1b" || (key.size() == 2 && key[0] == '\x1b' &&
                           (std::string_view("[O]PX^_").find(key[1]) != std::string_view::npos ||
                            keys.Find(key, code) == KeyTable::Match::Prefix));
}

void RunTypedStream(Terminal& terminal, std::size_t limit, const std::uint8_t* data,
                    std::size_t size) {
  const KeyTable& keys = terminal.Keys();
  const std::vector<std::string>& sequences = terminal.Sequences();
  constexpr std::array<std::string_view, 6> UPPER_HALF = {
      "\xc3\xa9", "\xe2\x96\x92", "\xc3\x9f", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\xc2\xa0"};
  std::vector<std::string> plain(1), replied(1);  // the bursts of each stream
  bool replyPlaced = false;
  // The burst after an Esc that came alone may be the rest of its sequence, as a slow link
  // delivers it; a reply there would come between an Esc and its rest, which no terminal
  // sends. A reply waits for the burst after.
  const auto afterLoneEsc = [&plain] {
    return plain.size() >= 2 && plain[plain.size() - 2].ends_with('\x1b');
  };
  std::size_t length = 0;
  for (std::size_t i = 0; i + 1 < size && length < MAX_STREAM; i += 2) {
    const std::uint8_t value = data[i + 1];
    std::string key;
    switch (data[i] % 8) {
      case 0:
        key.assign(1, static_cast<char>(0x20 + value % 95));
        break;
      case 1:
        key.assign(1, static_cast<char>(value % 32 == 0x1B ? 0x7F : value % 32));
        break;
      case 2:
        if (!sequences.empty()) key = sequences[value % sequences.size()];
        break;
      case 3:
        key = std::string("\x1b") + static_cast<char>(0x20 + value % 95);
        break;
      case 4:
        key = "\x1b";
        break;
      case 5:
        key = UPPER_HALF[value % UPPER_HALF.size()];
        break;
      case 6:  // a pause: the next key is read on its own
        plain.emplace_back();
        replied.emplace_back();
        continue;
      default:
        if (!replyPlaced && !afterLoneEsc()) {
          const std::size_t left = size - i - 2;
          const std::size_t take = std::min<std::size_t>(left, value % 8);
          const std::string reply = Reply(
              value, std::string_view(reinterpret_cast<const char*>(data + i + 2), take), keys);
          replied.back() += reply;
          length += reply.size();
          replyPlaced = true;
        }
        continue;
    }
    plain.back() += key;
    replied.back() += key;
    length += key.size();
    if (AwaitsRest(key, keys)) {
      plain.emplace_back();
      replied.emplace_back();
    }
  }
  const std::vector<KeyEvent> expected = terminal.Type(plain, limit);
  for (const KeyEvent& event : expected) CheckEvent(event);
  FUZZ_CHECK(terminal.Type(replied, limit) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return -1;
  Terminal& terminal = TerminalOfType(data[0] % TERMINAL_TYPES.size());
  const std::size_t kind = data[0] / TERMINAL_TYPES.size();
  if (kind >= 32) {
    // Read whole, or as a key queue with room for only a few keys would read it.
    RunTypedStream(terminal, kind == 32 ? SIZE_MAX : kind - 32, data + 1, size - 1);
  } else {
    RunRawStream(
        terminal, kind * 4,
        std::string_view(reinterpret_cast<const char*>(data + 1), std::min(size - 1, MAX_STREAM)));
  }
  return 0;
}
