#include "platform/host/scan_codes.h"

#include <cstddef>
#include <string_view>

#define NCURSES_NOMACROS
#include <curses.h>

#include "platform/cp437.h"
#include "platform/pc_keys.h"

namespace grivelholm::platform::host {

namespace {

KeyEvent Extended(std::uint8_t scanCode) {
  return Plain(0, scanCode);
}

// The US keyboard: each row of keys, unshifted and shifted, starts at its first scan code.
struct KeyRow {
  std::string_view plain;
  std::string_view shifted;
  std::uint8_t firstScanCode;
};
constexpr KeyRow KEY_ROWS[] = {
    {"1234567890-=", "!@#$%^&*()_+", 0x02},
    {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
};
constexpr std::uint8_t SCAN_SPACE = 0x39;

std::uint8_t ScanCodeOfAscii(char32_t character) {
  if (character == U' ') return SCAN_SPACE;
  for (const KeyRow& row : KEY_ROWS) {
    for (std::size_t i = 0; i < row.plain.size(); ++i) {
      if (static_cast<char32_t>(row.plain[i]) == character ||
          static_cast<char32_t>(row.shifted[i]) == character) {
        return static_cast<std::uint8_t>(row.firstScanCode + i);
      }
    }
  }
  return 0;
}

// Function keys 1-12 by their PC scan codes, plain and with Shift, Ctrl and Alt; ncurses
// numbers the modified ones from 13 on in steps of 12, as xterm's terminfo entries do.
constexpr std::uint8_t FUNCTION_KEYS[4][12] = {
    {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 133, 134},            // plain
    {84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 135, 136},            // Shift
    {94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 137, 138},        // Ctrl
    {104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 139, 140},  // Alt
};
// Which row of FUNCTION_KEYS the 12 ncurses numbers from 12 * group + 1 on belong to.
constexpr int FUNCTION_KEY_GROUP_ROWS[5] = {0, 1, 2, -1 /* Ctrl+Shift */, 3};

}  // namespace

KeyEvent TranslateKeyCode(int keyCode) {
  constexpr std::uint8_t UP = 72, DOWN = 80, RIGHT = 77, HOME = 71, END = 79, PAGE_UP = 73,
                         PAGE_DOWN = 81, INSERT = 82, DELETE = 83;
  switch (keyCode) {
    case KEY_ENTER:
      return Pressed(ENTER_KEY);
    case KEY_BACKSPACE:
      return Pressed(BACKSPACE_KEY);
    case KEY_BTAB:
      return Extended(0x0F);
    case KEY_UP:
    case KEY_SR:
      return Extended(UP);
    case KEY_DOWN:
    case KEY_SF:
      return Extended(DOWN);
    case KEY_LEFT:
    case KEY_SLEFT:
      return Extended(LEFT_SCAN_CODE);
    case KEY_RIGHT:
    case KEY_SRIGHT:
      return Extended(RIGHT);
    case KEY_HOME:
    case KEY_SHOME:
    case KEY_A1:
      return Extended(HOME);
    case KEY_END:
    case KEY_SEND:
    case KEY_C1:
      return Extended(END);
    case KEY_PPAGE:
    case KEY_SPREVIOUS:
    case KEY_A3:
      return Extended(PAGE_UP);
    case KEY_NPAGE:
    case KEY_SNEXT:
    case KEY_C3:
      return Extended(PAGE_DOWN);
    case KEY_IC:
    case KEY_SIC:
      return Extended(INSERT);
    case KEY_DC:
    case KEY_SDC:
      return Extended(DELETE);
    case KEY_RESIZE:
      return KeyEvent{KeyEvent::Kind::Resize, {}};
    default:
      break;
  }
  if (keyCode >= KEY_F(1) && keyCode <= KEY_F(60)) {
    int number = keyCode - KEY_F(1);  // 0-59
    int row = FUNCTION_KEY_GROUP_ROWS[number / 12];
    if (row >= 0) return Extended(FUNCTION_KEYS[row][number % 12]);
  }
  return {};
}

KeyEvent TranslateCharacter(char32_t character) {
  switch (character) {
    case 0x03:
      return KeyEvent{KeyEvent::Kind::Break, {}};
    case 0x08:
    case 0x7F:
      return Pressed(BACKSPACE_KEY);
    case 0x09:
      return Plain(9, 0x0F);
    case 0x0A:
      return Plain(10, 0x1C);  // Ctrl+Enter
    case 0x0D:
      return Pressed(ENTER_KEY);
    case 0x1B:
      return Pressed(ESC_KEY);
    case 0x1A:
      // Ctrl+Z, which the terminal does not turn into a signal in raw mode. As a byte it
      // would end the answer file for every DOS reader.
      return KeyEvent{KeyEvent::Kind::Suspend, {}};
    case 0x00:
      return Extended(0x03);  // Ctrl+2 (Ctrl+@)
    case 0x1C:
      return Plain(0x1C, 0x2B);  // Ctrl+backslash
    case 0x1D:
      return Plain(0x1D, 0x1B);  // Ctrl+]
    case 0x1E:
      return Plain(0x1E, 0x07);  // Ctrl+6
    case 0x1F:
      return Plain(0x1F, 0x0C);  // Ctrl+-
    default:
      break;
  }
  if (character >= 0x01 && character <= 0x1A) {  // Ctrl+letter
    auto byte = static_cast<std::uint8_t>(character);
    return Plain(byte, ScanCodeOfAscii(U'a' + character - 1));
  }
  if (character >= 0x20 && character <= 0x7E) {
    return Plain(static_cast<std::uint8_t>(character), ScanCodeOfAscii(character));
  }
  // Typed with Alt and the number pad on a PC, which leaves the scan code 0.
  std::uint8_t byte = 0;
  if (character >= 0x80 && UnicodeToCp437(character, byte)) return Plain(byte, 0);
  // A letter, sign or picture the code page lacks is refused aloud; a C1 control is no
  // character anyone typed.
  if (character >= 0xA0) return KeyEvent{KeyEvent::Kind::Unheld, {}};
  return {};
}

KeyEvent AltKey(std::uint8_t character) {
  constexpr std::uint8_t ALT_DIGIT_ROW = 120;           // Alt+1 ... Alt+0, Alt+-, Alt+=
  if (character == ' ') return Plain(' ', SCAN_SPACE);  // the BIOS gives Alt+Space as Space
  const KeyRow& digits = KEY_ROWS[0];
  for (std::size_t i = 0; i < digits.plain.size(); ++i) {
    if (digits.plain[i] == static_cast<char>(character) ||
        digits.shifted[i] == static_cast<char>(character)) {
      return Extended(static_cast<std::uint8_t>(ALT_DIGIT_ROW + i));
    }
  }
  return Extended(ScanCodeOfAscii(character));
}

std::optional<KeyEvent> KeypadKey(std::uint8_t final) {
  switch (final) {
    case 'p':
      return Plain('0', 0x52);
    case 'q':
      return Plain('1', 0x4F);
    case 'r':
      return Plain('2', 0x50);
    case 's':
      return Plain('3', 0x51);
    case 't':
      return Plain('4', LEFT_SCAN_CODE);
    case 'u':
      return Plain('5', 0x4C);
    case 'v':
      return Plain('6', 0x4D);
    case 'w':
      return Plain('7', 0x47);
    case 'x':
      return Plain('8', 0x48);
    case 'y':
      return Plain('9', 0x49);
    case 'n':
      return Plain('.', 0x53);
    case 'M':
      return Pressed(ENTER_KEY);
    case 'l':  // the comma key of a VT220's keypad, where a PC's has +
    case 'k':
      return Plain('+', 0x4E);
    case 'm':
      return Plain('-', 0x4A);
    case 'j':
      return Plain('*', 0x37);
    case 'o':
      return Plain('/', 0x35);
    default:
      return std::nullopt;
  }
}

std::optional<KeyEvent> AltControlKey(std::uint8_t byte) {
  if (byte == 0x7F || byte == 0x08) return Extended(0x0E);
  if (byte == '\r') return Extended(0x1C);
  return std::nullopt;
}

}  // namespace grivelholm::platform::host
