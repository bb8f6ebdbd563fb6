// Key reading: the terminal's bytes framed into keys with terminfo's key table as ncurses
// holds it, the terminal's replies dropped, the characters read in the terminal's character
// set, and all of it translated into the PC keyboard's (character, scan code) pairs. Decoding
// and translation are pure, so they can be checked without a terminal; the set-up and the
// reading loop are the ones the host runs, so a pseudo-terminal can check them as they are.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/machine.h"

// ncurses' window, declared as curses.h declares it, so that this header keeps curses' names
// out of the files that include it.
typedef struct _win_st WINDOW;

namespace grivelholm::platform::host {

struct KeyEvent {
  enum class Kind : std::uint8_t {
    None,     // nothing the PC keyboard could have sent
    Key,      // `key` goes into the keyboard buffer
    Break,    // Ctrl+C: the Break key, which never reaches the buffer
    Resize,   // the terminal changed size
    Unheld,   // a character code page 437 cannot hold: the bell, and nothing typed
    Suspend,  // Ctrl+Z: stop where a shell can resume the program; never a key
  };
  Kind kind = Kind::None;
  Key key{};
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// A function key as ncurses reports it: a code of KEY_MIN or more from wgetch.
KeyEvent TranslateKeyCode(int keyCode);

// A character the terminal sent: ASCII as itself, other Unicode through code page 437.
KeyEvent TranslateCharacter(char32_t character);

// How the terminal's bytes above 0x7F are read as characters.
struct TypedCharset {
  enum class Kind : std::uint8_t {
    Utf8,        // assembled as UTF-8
    Cp437,       // each byte its code page 437 character, as a BBS caller's terminal sends it
    SingleByte,  // each byte the character of a locale's 8-bit character set
  };
  Kind kind = Kind::Utf8;
  // SingleByte: the character of each byte from 0x80 on; 0 where the set has none.
  std::array<char32_t, 128> upperHalf{};
};

// The 8-bit character set `codeset` as the C library's converter reads it; nullopt when the
// library has no converter from it, or when its characters take more than one byte.
std::optional<TypedCharset> SingleByteCharset(const char* codeset);

// The character set typed bytes are read in: code page 437 or UTF-8 when GRIVELHOLM_CHARSET
// (`setting`, null when unset) says so, else the locale's (`codeset`, null when unknown).
// An ASCII locale, and one of more than one byte a character other than UTF-8, read UTF-8:
// that is what terminals send there.
TypedCharset ChooseTypedCharset(const char* setting, const char* codeset);

// The other form of a cursor-key sequence, ESC O x <-> ESC [ x, so that the cursor keys work
// whether or not the terminal follows the keypad-transmit mode. Empty when there is none.
std::string OtherCursorKeyForm(std::string_view sequence);

// Assembles characters from the UTF-8 bytes the terminal sends, one byte at a time, dropping
// only what is bad so that the keys after it survive: a byte that can neither start nor
// continue a character goes on its own, and a character cut short goes while the byte that
// cut it is read afresh. An unfinished character waits for the bytes of a later read.
class Utf8Assembler {
 public:
  // The character `byte` completes, if any.
  std::optional<char32_t> Add(std::uint8_t byte);
  // Forgets an unfinished character: a key came between its bytes.
  void Drop() { needed_ = 0; }
  bool Unfinished() const { return needed_ != 0; }

 private:
  char32_t value_ = 0;
  int needed_ = 0;  // continuation bytes still to come
  // The range the next continuation byte must lie in; narrower after some first bytes, which
  // keeps out overlong forms, surrogates and values above U+10FFFF.
  std::uint8_t lowest_ = 0x80;
  std::uint8_t highest_ = 0xBF;
};

// The terminal's keys as terminfo describes them: each escape sequence and the ncurses key
// code it stands for.
class KeyTable {
 public:
  enum class Match : std::uint8_t {
    None,    // no key is these bytes, nor begins with them
    Prefix,  // the beginning of a longer key
    Key,     // a whole key; `code` says which
  };
  void Add(std::string_view sequence, int code);
  Match Find(std::string_view bytes, int& code) const;
  const std::map<std::string, int, std::less<>>& Keys() const { return keys_; }

 private:
  std::map<std::string, int, std::less<>> keys_;
};

// The escape-sequence keys of the current ncurses screen, from terminfo and define_key: the
// keys ncurses would decode, less the mouse and focus reports, which we never ask for.
KeyTable KeysOfTerminal();

// The longest terminal string (OSC, DCS, APC, PM, SOS) that is dropped as a reply; bytes after
// it are read as keys again, so that an unterminated one can't swallow the keys for ever.
inline constexpr std::size_t MAX_TERMINAL_STRING = 1024;
// The same for the parameters and intermediates of a control sequence.
inline constexpr std::size_t MAX_CONTROL_SEQUENCE = 64;

// Turns the bytes a terminal sends into keys, keeping only keys: the keys of the table and of
// the application keypad, Esc followed by a printable character as Alt and that key (and by
// Backspace or Enter in the same read as Alt and that key), characters and control
// characters; every other escape sequence, old-form mouse report or terminal string (the
// terminal's replies, paste markers) goes whole, and leaves the keys around it exactly as if
// it had not come. A CR followed by LF or NUL is one Enter, as telnet spells it. A sequence
// may come in several Feeds: what follows its Esc within the Esc delay belongs to it.
class KeyDecoder {
 public:
  KeyDecoder() = default;
  explicit KeyDecoder(KeyTable table, TypedCharset charset = {})
      : table_(std::move(table)), charset_(charset) {}

  // A bare LF is Enter, as telnet clients may send it, rather than the PC's Ctrl+Enter: a
  // caller of a board has no Ctrl+Enter.
  void SetLineFeedIsEnter(bool enter) { lineFeedIsEnter_ = enter; }

  // Decodes `bytes`, which follow those of the last call, into `events`.
  void Feed(std::string_view bytes, std::vector<KeyEvent>& events);
  // The bytes so far end in Esc alone, Esc and one byte, or an unfinished mouse report, which
  // mean something else when more follow: the caller waits the Esc delay for them, then calls
  // Pause.
  bool AwaitsRest() const;
  // Nothing more came within the Esc delay: Esc alone is the Esc key, Esc and a character
  // Alt and that character.
  void Pause(std::vector<KeyEvent>& events);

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
  void Escaped(KeyEvent event, std::vector<KeyEvent>& events);
  // A byte between keys, as a character of the typed charset.
  void Typed(std::uint8_t byte, std::vector<KeyEvent>& events);

  KeyTable table_;
  TypedCharset charset_;
  Mode mode_ = Mode::Text;
  std::string held_;
  std::uint8_t introducer_ = 0;  // the byte after Esc of the sequence or string in progress
  std::size_t length_ = 0;       // its bytes after the introducer
  bool afterCr_ = false;         // the last key byte was CR
  bool escapeInRead_ = false;    // the Esc in progress came in the bytes of this Feed
  bool lineFeedIsEnter_ = false;
  Utf8Assembler utf8_;
};

// Alt and the printable ASCII character `character`, as the PC's BIOS gives it.
KeyEvent AltKey(std::uint8_t character);

// Puts the current ncurses screen into the modes for reading keys from `pad`: raw, no echo,
// no newline translation, function keys known; both forms of the cursor keys. The modes are
// set through ncurses' output descriptor, after which that descriptor is pointed at
// /dev/null: ncurses only knows the keys, and nothing it would draw may reach the terminal.
// False when /dev/null could not take its output.
bool SetUpKeyDecoding(WINDOW* pad, std::FILE* cursesOutput);

// How long Esc waits for the rest of a sequence unless ESCDELAY says otherwise. Over ssh,
// telnet or a busy link the rest of an arrow key, an Alt key or a terminal's reply can come
// hundreds of milliseconds after its Esc; and Esc itself, which erases an answer, is never in
// a hurry.
inline constexpr int DEFAULT_ESCAPE_DELAY_MS = 500;
inline constexpr int MAX_ESCAPE_DELAY_MS = 10000;

// The Esc delay for ESCDELAY's `setting` (null when unset), in milliseconds: a whole number
// from 0 on, MAX_ESCAPE_DELAY_MS at most; what is no number or negative counts as unset.
int EscapeDelayMs(const char* setting);

struct KeyRead {
  std::size_t bytes = 0;  // taken from the terminal
  bool ended = false;     // end of file or an error: the terminal has gone
  bool drained = false;   // the terminal had nothing more to read at the end
  // The wait for the rest was cut short by the wake-up descriptor, `restLeftMs` before its
  // end: the decoder still awaits the rest, and the caller waits out the delay.
  bool awaiting = false;
  int restLeftMs = 0;
};

// Reads what the terminal `fd` has sent, at most `limit` bytes, never waiting for more than
// the Esc delay, and decodes it into `events`: the host's reading loop. Where the bytes end
// in what AwaitsRest, it waits up to `escapeDelayMs` for the rest, or until `wakeFd` (when
// not -1) becomes readable. `known` is how many bytes the caller has just found waiting, if
// it asked (it spares asking again).
KeyRead ReadKeys(int fd, KeyDecoder& decoder, std::size_t limit, int escapeDelayMs,
                 std::vector<KeyEvent>& events, int known = -1, int wakeFd = -1);

}  // namespace grivelholm::platform::host
