// Key reading: ncurses set up to decode the terminal's function keys, the bytes in between
// assembled as UTF-8, and all of it translated into the PC keyboard's (character, scan code)
// pairs. The translation and the assembly are pure, so they can be checked without a terminal;
// the set-up and the reading loop are the ones the host runs, so a pseudo-terminal can check
// them as they are.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

// ncurses' window, declared as curses.h declares it, so that this header keeps curses' names
// out of the files that include it.
typedef struct _win_st WINDOW;

namespace grivelholm::platform::host {

struct KeyEvent {
  enum class Kind : std::uint8_t {
    None,    // nothing the PC keyboard could have sent
    Key,     // `key` goes into the keyboard buffer
    Break,   // Ctrl+C: the Break key, which never reaches the buffer
    Resize,  // the terminal changed size
  };
  Kind kind = Kind::None;
  Key key{};
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// A function key as ncurses reports it: a code of KEY_MIN or more from wgetch.
KeyEvent TranslateKeyCode(int keyCode);

// A character the terminal sent: ASCII as itself, other Unicode through code page 437.
KeyEvent TranslateCharacter(char32_t character);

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

// Puts the current ncurses screen into the modes for reading keys from `pad`: raw, no echo,
// no newline translation, function keys decoded, no waiting; both forms of the cursor keys.
// The modes are set through ncurses' output descriptor, after which that descriptor is
// pointed at /dev/null: ncurses only decodes keys, and nothing it would draw may reach the
// terminal. `escapeDelayMs` is how long a lone Esc waits for the rest of a sequence; nullopt
// keeps what ncurses took from ESCDELAY. False when /dev/null could not take its output.
bool SetUpKeyDecoding(WINDOW* pad, std::FILE* cursesOutput, std::optional<int> escapeDelayMs);

// Reads every key ncurses can give without waiting and appends what each means to `events`.
// Bytes are assembled as UTF-8 in `utf8`, which keeps an unfinished character for the next
// call. When it returns, no key waits inside ncurses.
void ReadDecodedKeys(WINDOW* pad, Utf8Assembler& utf8, std::vector<KeyEvent>& events);

}  // namespace grivelholm::platform::host
