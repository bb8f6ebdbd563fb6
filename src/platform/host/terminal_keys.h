// Key decoding: the terminal's bytes framed into keys with the key table of the terminal's
// description, the terminal's replies dropped, the characters read in the terminal's
// character set, each key then made the PC keyboard's (character, scan code) pair by the
// tables of scan_codes.h. Decoding is pure, bytes and their moments in, keys out, so it can
// be checked without a terminal or a clock; the reading (key_read.h) is the one the host
// runs, so a pseudo-terminal can check it as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/key_table.h"
#include "platform/host/scan_codes.h"
#include "platform/host/typed_charset.h"
#include "platform/host/utf8.h"
#include "platform/machine.h"

namespace grivelholm::platform::host {

// The longest terminal string (OSC, DCS, APC, PM, SOS) that is dropped as a reply; bytes after
// it are read as keys again, so that an unterminated one can't swallow the keys for ever.
inline constexpr std::size_t MAX_TERMINAL_STRING = 1024;
// The same for the parameters and intermediates of a control sequence.
inline constexpr std::size_t MAX_CONTROL_SEQUENCE = 64;

// How long Esc alone waits for the rest of a sequence unless ESCDELAY says otherwise. Over
// ssh, telnet or a busy link the rest of an arrow key or a terminal's reply can come hundreds
// of milliseconds after its Esc; and Esc itself, which erases an answer, is never in a hurry:
// the next key typed settles it at once.
inline constexpr int DEFAULT_ESCAPE_DELAY_MS = 500;
inline constexpr int MAX_ESCAPE_DELAY_MS = 10000;

// Once the bytes after an Esc have begun to come, the most time between two of them that
// still makes them one write: a link delivers a write at once, or byte after byte (8.3 ms a
// byte at 1200 bit/s), while a person's next key comes 80 ms or more later.
inline constexpr std::uint64_t REST_GAP_NS = 30'000'000;

// The Esc delay for ESCDELAY's `setting` (null when unset), in milliseconds: a whole number
// from 0 on, MAX_ESCAPE_DELAY_MS at most; what is no number or negative counts as unset.
int EscapeDelayMs(const char* setting);

// Turns the bytes a terminal sends into keys, keeping only keys: the keys of the table and of
// the application keypad, Esc followed by a printable character as Alt and that key (and by
// Backspace or Enter as Alt and that key), characters and control characters; every other
// escape sequence, old-form mouse report or terminal string (the terminal's replies, paste
// markers) goes whole, and leaves the keys around it exactly as if it had not come. A CR
// followed by LF or NUL is one Enter, as telnet spells it.
//
// A terminal sends each key and each reply in one write, and a link delivers a write in one
// read or byte after byte; a person types one key at a time. So the bytes after an Esc are
// the rest of its sequence only when they come as one write does: in the Esc's own read, or
// (when a slow link delivered the Esc alone) beginning in a later read within the Esc delay
// and then each within REST_GAP_NS of the one before, and only when they make a whole rest.
// Otherwise Esc alone is the Esc key and the bytes after it are typed keys; Esc and one byte
// in one read, with nothing more at once, is Alt and that key.
//
// The decoder keeps no clock: each read comes with its moment, and the caller, which owns the
// clock, asks when what is held must be settled (Deadline) and settles it then (Expire).
class KeyDecoder {
 public:
  KeyDecoder() = default;
  explicit KeyDecoder(KeyTable table, TypedCharset charset = {},
                      int escapeDelayMs = DEFAULT_ESCAPE_DELAY_MS);

  // A bare LF is Enter, as telnet clients may send it, rather than the PC's Ctrl+Enter: a
  // caller of a board has no Ctrl+Enter.
  void SetLineFeedIsEnter(bool enter) { lineFeedIsEnter_ = enter; }

  // Decodes the bytes of one read, which follow those of the last one and came at `nowNs`
  // (any clock, the same for every call), into `events`. Bytes given with the same moment as
  // the last ones continue their read: they were waiting together. What was held past its
  // deadline is settled first.
  void Feed(std::string_view bytes, std::uint64_t nowNs, std::vector<KeyEvent>& events);
  // The moment at which what is held (an Esc, the beginning of a sequence, a door caller's
  // character of several bytes) is settled if no more bytes have come; nullopt when nothing
  // waits for time.
  std::optional<std::uint64_t> Deadline() const;
  // No bytes came up to `nowNs`: whatever is held past its deadline is settled into `events`.
  void Expire(std::uint64_t nowNs, std::vector<KeyEvent>& events);

 private:
  enum class Mode : std::uint8_t {
    Text,          // between keys
    Key,           // Esc and the beginning of a key of the table, in held_
    Escape,        // Esc, and no key begins with it and what follows
    Control,       // a control sequence (ESC [), to its final byte
    Shift3,        // ESC O and one more byte
    Mouse,         // ESC [ M and the three bytes of an old-form mouse report
    String,        // a terminal string, to BEL or ESC backslash
    StringEscape,  // ESC inside a terminal string
  };
  void Step(std::uint8_t byte, std::vector<KeyEvent>& events);
  // The sequence in progress is over: dropped, or `event` is its key.
  void Done();
  void Done(KeyEvent event, std::vector<KeyEvent>& events);
  // The bytes held are no whole rest of a sequence. After an Esc that came alone they are
  // Esc and then typed keys, and true is returned; else false, and the caller settles them.
  bool NotARest(std::vector<KeyEvent>& events);
  // The held sequence's time is up with the sequence unfinished.
  void Settle(std::vector<KeyEvent>& events);
  void Escaped(KeyEvent event, std::vector<KeyEvent>& events);
  // A byte between keys, as a character of the typed charset.
  void Typed(std::uint8_t byte, std::vector<KeyEvent>& events);
  // A door caller's bytes held as the beginning of a UTF-8 character go as code page bytes.
  void FlushCodePageBytes(std::vector<KeyEvent>& events);
  bool RestAfterLoneEscape() const { return restRead_ != 0 && restRead_ != escRead_; }

  KeyTable table_;
  TypedCharset charset_;
  std::uint64_t escapeDelayNs_ = static_cast<std::uint64_t>(DEFAULT_ESCAPE_DELAY_MS) * 1'000'000;
  Mode mode_ = Mode::Text;
  std::string held_;             // the Esc of the sequence in progress and what followed it
  std::uint8_t introducer_ = 0;  // the byte after Esc of the sequence or string in progress
  std::size_t length_ = 0;       // its bytes after the introducer
  bool afterCr_ = false;         // the last key byte was CR
  bool lineFeedIsEnter_ = false;
  std::uint64_t read_ = 0;      // counts the reads
  std::uint64_t escRead_ = 0;   // the read the held Esc came in
  std::uint64_t restRead_ = 0;  // the read the first byte after it came in; 0: none yet
  std::uint64_t escNs_ = 0;     // when the held Esc came
  std::uint64_t lastNs_ = 0;    // when the last byte came
  Utf8Assembler utf8_;
  MultibyteAssembler multibyte_;
  std::string codePageHeld_;  // Cp437OrUtf8: the bytes of a UTF-8 character so far
};

}  // namespace grivelholm::platform::host
