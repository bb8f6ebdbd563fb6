// Key translation: what ncurses decodes from the terminal, as the PC keyboard's (character,
// scan code) pairs. Pure functions, so the whole table can be checked without a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/machine.h"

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

// A function key as ncurses reports it (wget_wch answered KEY_CODE_YES, or wgetch gave a code
// of KEY_MIN or more).
KeyEvent TranslateKeyCode(int keyCode);

// A character as ncurses reports it: ASCII as itself, other Unicode through code page 437.
KeyEvent TranslateCharacter(char32_t character);

// The other form of a cursor-key sequence, ESC O x <-> ESC [ x, so that the cursor keys work
// whether or not the terminal follows the keypad-transmit mode. Empty when there is none.
std::string OtherCursorKeyForm(std::string_view sequence);

}  // namespace grivelholm::platform::host
