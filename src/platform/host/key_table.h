// The terminal's keys as escape sequences: the table the decoder frames keys with, filled
// from the terminal's description and from the keys every terminal of the VT220's family
// may send.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace grivelholm::platform::host {

// The other form of a cursor-key sequence, ESC O x <-> ESC [ x, so that the cursor keys work
// whether or not the terminal follows the keypad-transmit mode. Empty when there is none.
std::string OtherCursorKeyForm(std::string_view sequence);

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

 private:
  std::map<std::string, int, std::less<>> keys_;
};

// The keys every terminal of the VT220's family may send whatever its description says:
// PuTTY's Home, End and F1-F5 (ESC [ 1 ~, ESC [ 4 ~, ESC [ 11 ~ ...), rxvt's Home and End,
// and the editing keys. Added where the description names no key of the same bytes.
void AddCommonKeys(KeyTable& table);

}  // namespace grivelholm::platform::host
