// The PC keyboard's answer for what a terminal sends: ncurses' key codes, characters and the
// keypad's and Alt's keys as the (character, scan code) pairs the BIOS gives, or as the
// events that are no key (Break, a resize, Ctrl+Z). Pure tables, no terminal: the decoder
// (terminal_keys.h) frames the bytes and asks here what each key is.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/machine.h"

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

// The key of `character` and `scanCode`.
inline KeyEvent Plain(std::uint8_t character, std::uint8_t scanCode) {
  return KeyEvent{KeyEvent::Kind::Key, Key{character, scanCode}};
}

inline KeyEvent Pressed(Key key) {
  return KeyEvent{KeyEvent::Kind::Key, key};
}

// A function key as ncurses reports it: a code of KEY_MIN or more from wgetch.
KeyEvent TranslateKeyCode(int keyCode);

// A character the terminal sent: ASCII as itself, other Unicode through code page 437.
KeyEvent TranslateCharacter(char32_t character);

// Alt and the printable ASCII character `character`, as the PC's BIOS gives it.
KeyEvent AltKey(std::uint8_t character);

// The numeric keypad in application mode (ESC O and `final`), as the PC's keypad gives it
// with NumLock on: the character and the keypad key's scan code; nullopt for no keypad key.
std::optional<KeyEvent> KeypadKey(std::uint8_t final);

// Alt and a control key that the PC has an extended key for: Alt+Backspace, Alt+Enter;
// nullopt for the others.
std::optional<KeyEvent> AltControlKey(std::uint8_t byte);

}  // namespace grivelholm::platform::host
