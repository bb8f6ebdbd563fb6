#include "platform/host/terminal_keys.h"

#include <algorithm>
#include <utility>

#include "platform/ascii_case.h"
#include "platform/pc_keys.h"

namespace grivelholm::platform::host {

namespace {

constexpr std::uint8_t ESC = 0x1B;
constexpr std::uint8_t BEL = 0x07;
const KeyEvent ESC_PRESSED = Pressed(ESC_KEY);
constexpr std::size_t MOUSE_REPORT_BYTES = 3;  // button, column, row

// The bytes after Esc that open a terminal string: DCS, SOS, OSC, PM, APC.
bool OpensString(std::uint8_t byte) {
  return byte == 'P' || byte == 'X' || byte == ']' || byte == '^' || byte == '_';
}

}  // namespace

int EscapeDelayMs(const char* setting) {
  if (setting == nullptr || setting[0] == '\0') return DEFAULT_ESCAPE_DELAY_MS;
  long long value = 0;
  for (const char* c = setting; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return DEFAULT_ESCAPE_DELAY_MS;
    value = std::min<long long>(value * 10 + (*c - '0'), MAX_ESCAPE_DELAY_MS);
  }
  return static_cast<int>(value);
}

KeyDecoder::KeyDecoder(KeyTable table, TypedCharset charset, int escapeDelayMs)
    : table_(std::move(table)),
      charset_(std::move(charset)),
      escapeDelayNs_(static_cast<std::uint64_t>(std::max(escapeDelayMs, 0)) * 1'000'000) {
  if (charset_.kind == TypedCharset::Kind::Multibyte) {
    multibyte_ = MultibyteAssembler(charset_.codeset);
  }
}

void KeyDecoder::Feed(std::string_view bytes, std::uint64_t nowNs, std::vector<KeyEvent>& events) {
  Expire(nowNs, events);
  // Bytes of the same moment were waiting together, however many reads took them.
  if (nowNs != lastNs_) ++read_;
  lastNs_ = nowNs;
  for (char byte : bytes) Step(static_cast<std::uint8_t>(byte), events);
}

std::optional<std::uint64_t> KeyDecoder::Deadline() const {
  if (mode_ == Mode::Text) {
    if (codePageHeld_.empty()) return std::nullopt;
    return lastNs_ + REST_GAP_NS;
  }
  // Esc alone waits for the Esc delay; once more has come, the rest must follow at once.
  if (held_.size() == 1) return escNs_ + escapeDelayNs_;
  return lastNs_ + REST_GAP_NS;
}

void KeyDecoder::Expire(std::uint64_t nowNs, std::vector<KeyEvent>& events) {
  // Settling may leave something else held (an Esc among bytes typed afresh), whose time may
  // be up as well.
  for (std::optional<std::uint64_t> due = Deadline(); due && *due <= nowNs; due = Deadline()) {
    if (mode_ == Mode::Text) {
      FlushCodePageBytes(events);
    } else {
      Settle(events);
    }
  }
}

void KeyDecoder::Settle(std::vector<KeyEvent>& events) {
  if (held_.size() == 1) {
    Done(ESC_PRESSED, events);
    return;
  }
  if (NotARest(events)) return;
  // Esc and what came with it in one read, unfinished and with nothing more at once.
  switch (mode_) {
    case Mode::Key:
      if (held_.size() == 2) {
        const auto second = static_cast<std::uint8_t>(held_[1]);
        if (AsciiPrintable(second)) {
          Done(AltKey(second), events);
        } else {
          // Esc and a control character that began a key: both on their own.
          Done(ESC_PRESSED, events);
          Step(second, events);
        }
        return;
      }
      break;
    case Mode::Control:
    case Mode::Shift3:
    case Mode::String:
      // Esc and the introducer alone are Alt and its key; more than that is a reply cut short.
      if (length_ == 0 && held_.size() == 2) {
        Done(AltKey(introducer_), events);
        return;
      }
      break;
    case Mode::StringEscape: {
      // The string is over; its last Esc waits as any Esc alone does.
      Done();
      Step(ESC, events);
      return;
    }
    default:
      break;
  }
  Done();  // what came of a sequence goes
}

void KeyDecoder::Done() {
  mode_ = Mode::Text;
  held_.clear();
}

void KeyDecoder::Done(KeyEvent event, std::vector<KeyEvent>& events) {
  Done();
  Escaped(event, events);
}

bool KeyDecoder::NotARest(std::vector<KeyEvent>& events) {
  if (held_.size() < 2 || !RestAfterLoneEscape()) return false;
  std::string typed = held_.substr(1);
  Done(ESC_PRESSED, events);
  for (char byte : typed) Step(static_cast<std::uint8_t>(byte), events);
  return true;
}

void KeyDecoder::Escaped(KeyEvent event, std::vector<KeyEvent>& events) {
  FlushCodePageBytes(events);
  // A key between the bytes of a character ends it; a dropped reply leaves it be.
  utf8_.Drop();
  multibyte_.Drop();
  afterCr_ = false;
  events.push_back(event);
}

void KeyDecoder::FlushCodePageBytes(std::vector<KeyEvent>& events) {
  for (char byte : codePageHeld_) events.push_back(Plain(static_cast<std::uint8_t>(byte), 0));
  codePageHeld_.clear();
  if (charset_.kind == TypedCharset::Kind::Cp437OrUtf8) utf8_.Drop();
}

void KeyDecoder::Typed(std::uint8_t byte, std::vector<KeyEvent>& events) {
  switch (charset_.kind) {
    case TypedCharset::Kind::Cp437:
      if (byte >= 0x80) {
        events.push_back(Plain(byte, 0));
        return;
      }
      break;
    case TypedCharset::Kind::SingleByte:
      if (byte >= 0x80) {
        char32_t character = charset_.upperHalf[byte - 0x80];
        // A byte the set has no character for is dropped, as a bad byte of UTF-8 is.
        if (character != 0) events.push_back(TranslateCharacter(character));
        return;
      }
      break;
    case TypedCharset::Kind::Multibyte:
      if (std::optional<char32_t> character = multibyte_.Add(byte)) {
        events.push_back(TranslateCharacter(*character));
      }
      return;
    case TypedCharset::Kind::Cp437OrUtf8:
      if (!codePageHeld_.empty() && !utf8_.Continues(byte)) FlushCodePageBytes(events);
      if (!codePageHeld_.empty() || (byte >= 0xC2 && byte <= 0xF4)) {
        codePageHeld_.push_back(static_cast<char>(byte));
        if (std::optional<char32_t> character = utf8_.Add(byte)) {
          codePageHeld_.clear();
          events.push_back(TranslateCharacter(*character));
        }
        return;
      }
      if (byte >= 0x80) {
        events.push_back(Plain(byte, 0));
        return;
      }
      break;
    case TypedCharset::Kind::Utf8:
      break;
  }
  if (std::optional<char32_t> character = utf8_.Add(byte)) {
    events.push_back(TranslateCharacter(*character));
  }
}

void KeyDecoder::Step(std::uint8_t byte, std::vector<KeyEvent>& events) {
  if (mode_ != Mode::Text) {
    if (restRead_ == 0) restRead_ = read_;
    if (held_.size() <= MAX_TERMINAL_STRING + 8) held_.push_back(static_cast<char>(byte));
  }
  switch (mode_) {
    case Mode::Text:
      if (byte == ESC) {
        // A door caller's lone lead byte before a key is the code page's.
        FlushCodePageBytes(events);
        mode_ = Mode::Key;
        held_.assign(1, static_cast<char>(ESC));
        escRead_ = read_;
        restRead_ = 0;
        escNs_ = lastNs_;
        return;
      }
      if (afterCr_ && (byte == '\n' || byte == '\0')) {
        afterCr_ = false;
        return;
      }
      afterCr_ = byte == '\r';
      if (byte == '\n' && lineFeedIsEnter_) {
        FlushCodePageBytes(events);
        utf8_.Drop();
        multibyte_.Drop();
        events.push_back(TranslateCharacter('\r'));
        return;
      }
      Typed(byte, events);
      return;

    case Mode::Key: {
      // The keypad's own letters, whatever the terminal description makes of them (its
      // "1" is often End, its "7" Home).
      if (held_.size() == 3 && held_[1] == 'O') {
        if (std::optional<KeyEvent> keypad = KeypadKey(byte)) {
          Done(*keypad, events);
          return;
        }
      }
      int code = 0;
      switch (table_.Find(held_, code)) {
        case KeyTable::Match::Key:
          Done(TranslateKeyCode(code), events);
          return;
        case KeyTable::Match::Prefix:
          return;
        case KeyTable::Match::None:
          break;
      }
      // No key: read the bytes again as an escape sequence of some other kind.
      std::string bytes = std::move(held_);
      held_.assign(1, static_cast<char>(ESC));
      mode_ = Mode::Escape;
      for (std::size_t i = 1; i < bytes.size(); ++i)
        Step(static_cast<std::uint8_t>(bytes[i]), events);
      return;
    }

    case Mode::Escape:
      introducer_ = byte;
      length_ = 0;
      if (byte == '[') {
        mode_ = Mode::Control;
      } else if (byte == 'O') {
        mode_ = Mode::Shift3;
      } else if (OpensString(byte)) {
        mode_ = Mode::String;
      } else if (NotARest(events)) {
        // After an Esc alone, a key typed: Esc, then that key.
      } else if (AsciiPrintable(byte)) {
        Done(AltKey(byte), events);
      } else if (std::optional<KeyEvent> alt = AltControlKey(byte)) {
        Done(*alt, events);
        afterCr_ = byte == '\r';  // telnet's LF or NUL after it belongs to it
      } else {
        Done(ESC_PRESSED, events);
        Step(byte, events);
      }
      return;

    case Mode::Control:
      if (byte >= 0x20 && byte <= 0x3F) {  // parameters and intermediates
        if (++length_ >= MAX_CONTROL_SEQUENCE) Done();
        return;
      }
      // A mouse report of the old form, left on by a program that ended without turning it
      // off: three bytes of any value follow the M.
      if (byte == 'M' && length_ == 0) {
        mode_ = Mode::Mouse;
        return;
      }
      // A final byte ends the sequence, which goes whole; anything else cuts it short and is
      // read afresh.
      if (byte >= 0x40 && byte <= 0x7E) {
        Done();
        return;
      }
      if (NotARest(events)) return;
      if (length_ == 0) {
        Done(AltKey(introducer_), events);
      } else {
        Done();
      }
      Step(byte, events);
      return;

    case Mode::Mouse:
      if (++length_ >= MOUSE_REPORT_BYTES) Done();
      return;

    case Mode::Shift3:
      if (std::optional<KeyEvent> keypad = KeypadKey(byte)) {
        Done(*keypad, events);
        return;
      }
      if (AsciiPrintable(byte)) {
        Done();
        return;
      }
      if (NotARest(events)) return;
      Done(AltKey(introducer_), events);
      Step(byte, events);
      return;

    case Mode::String:
      if (length_ == 0 && (byte == ESC || byte < 0x20)) {
        // Nothing can open with this: it was Alt and the introducer's key.
        if (NotARest(events)) return;
        Done(AltKey(introducer_), events);
        Step(byte, events);
      } else if (byte == BEL) {
        Done();
      } else if (byte == ESC) {
        mode_ = Mode::StringEscape;
      } else if (++length_ >= MAX_TERMINAL_STRING) {
        Done();
      }
      return;

    case Mode::StringEscape:
      Done();
      if (byte == '\\') return;  // ST
      // Esc and anything else ends the string and begins a sequence of its own.
      Step(ESC, events);
      Step(byte, events);
      return;
  }
}

}  // namespace grivelholm::platform::host
