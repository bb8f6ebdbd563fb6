// Key translation: ncurses' key codes and characters as the PC keyboard's key pairs.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/terminal_keys.h"

#define NCURSES_NOMACROS
#include <curses.h>

namespace grivelholm::platform::host {
namespace {

KeyEvent Pc(std::uint8_t character, std::uint8_t scanCode) {
  return KeyEvent{KeyEvent::Kind::Key, Key{character, scanCode}};
}
const KeyEvent BREAK{KeyEvent::Kind::Break, {}};
const KeyEvent RESIZE{KeyEvent::Kind::Resize, {}};
const KeyEvent NOTHING{};

struct CodeCase {
  int code;
  KeyEvent event;
};

TEST(TranslateKeyCode, FunctionKeysBecomeExtendedKeysWithTheirScanCodes) {
  const CodeCase CASES[] = {
      {KEY_UP, Pc(0, 72)},       {KEY_DOWN, Pc(0, 80)},
      {KEY_LEFT, Pc(0, 75)},     {KEY_RIGHT, Pc(0, 77)},
      {KEY_HOME, Pc(0, 71)},     {KEY_END, Pc(0, 79)},
      {KEY_PPAGE, Pc(0, 73)},    {KEY_NPAGE, Pc(0, 81)},
      {KEY_IC, Pc(0, 82)},       {KEY_DC, Pc(0, 83)},
      {KEY_F(1), Pc(0, 59)},     {KEY_F(5), Pc(0, 63)},
      {KEY_F(10), Pc(0, 68)},    {KEY_F(11), Pc(0, 133)},
      {KEY_F(12), Pc(0, 134)},   {KEY_F(13), Pc(0, 84)},
      {KEY_F(24), Pc(0, 136)},   {KEY_F(25), Pc(0, 94)},
      {KEY_F(36), Pc(0, 138)},   {KEY_F(37), NOTHING},
      {KEY_F(49), Pc(0, 104)},   {KEY_F(60), Pc(0, 140)},
      {KEY_A1, Pc(0, 71)},       {KEY_C3, Pc(0, 81)},
      {KEY_SLEFT, Pc(0, 75)},    {KEY_BTAB, Pc(0, 0x0F)},
      {KEY_ENTER, Pc(13, 0x1C)}, {KEY_BACKSPACE, Pc(8, 0x0E)},
      {KEY_RESIZE, RESIZE},      {KEY_MOUSE, NOTHING},
      {KEY_B2, NOTHING},
  };
  for (const CodeCase& c : CASES) {
    EXPECT_EQ(TranslateKeyCode(c.code), c.event) << keyname(c.code);
  }
}

struct CharacterCase {
  char32_t character;
  KeyEvent event;
};

TEST(TranslateCharacter, CharactersBecomeTheirBytesWithThePcScanCode) {
  const CharacterCase CASES[] = {
      {U'a', Pc('a', 0x1E)},
      {U'A', Pc('A', 0x1E)},
      {U'q', Pc('q', 0x10)},
      {U'm', Pc('m', 0x32)},
      {U'1', Pc('1', 0x02)},
      {U'0', Pc('0', 0x0B)},
      {U'!', Pc('!', 0x02)},
      {U' ', Pc(' ', 0x39)},
      {U'/', Pc('/', 0x35)},
      {U'~', Pc('~', 0x29)},
      {U'|', Pc('|', 0x2B)},
      {U'"', Pc('"', 0x28)},
      {0x0D, Pc(13, 0x1C)},
      {0x0A, Pc(10, 0x1C)},
      {0x08, Pc(8, 0x0E)},
      {0x7F, Pc(8, 0x0E)},
      {0x09, Pc(9, 0x0F)},
      {0x1B, Pc(27, 0x01)},
      {0x01, Pc(1, 0x1E)},
      {0x1A, Pc(26, 0x2C)},
      {0x00, Pc(0, 0x03)},
      {0x1D, Pc(0x1D, 0x1B)},
      {0x03, BREAK},
      {U'\u00E9', Pc(0x82, 0)},
      {U'\u2592', Pc(0xB1, 0)},
      {U'\u00DF', Pc(0xE1, 0)},
      {U'\u4E2D', NOTHING},
      {0x85, NOTHING},
      {U'\u263A', NOTHING},
  };
  for (const CharacterCase& c : CASES) {
    EXPECT_EQ(TranslateCharacter(c.character), c.event)
        << "U+" << std::hex << static_cast<unsigned>(c.character);
  }
}

TEST(TranslateCharacter, EveryPrintableAsciiCharacterHasAKeyOfItsOwnRow) {
  for (char32_t c = 0x20; c <= 0x7E; ++c) {
    KeyEvent event = TranslateCharacter(c);
    ASSERT_EQ(event.kind, KeyEvent::Kind::Key);
    EXPECT_EQ(event.key.character, c);
    EXPECT_NE(event.key.scanCode, 0) << static_cast<char>(c);
  }
}

TEST(OtherCursorKeyForm, SwapsNormalAndApplicationModes) {
  const std::pair<std::string, std::string> CASES[] = {
      {"\x1bOA", "\x1b[A"}, {"\x1b[D", "\x1bOD"}, {"\x1bOH", "\x1b[H"}, {"\x1b[1~", ""}, {"", ""},
      {"\x1bOa", ""},
  };
  for (const auto& [sequence, other] : CASES) {
    EXPECT_EQ(OtherCursorKeyForm(sequence), other);
  }
}

}  // namespace
}  // namespace grivelholm::platform::host
