/*
 * Pins the code page 437 conversions: bytes to Unicode, UTF-8, plain ASCII and line-drawing
 * letters, and Unicode back to bytes. Tables of samples fix single results, while loops over byte
 * ranges hold rules for whole stretches of the page, so a bad entry outside the samples can still
 * fail. The way back accepts fewer characters than the way out produces, and reports through a
 * bool and an out parameter. The tests share no state.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace grivelholm::platform {
namespace {

TEST(Cp437, KnownGlyphs) {
  struct Case {
    std::uint8_t byte;
    char32_t glyph;
    std::string utf8;
  };
  // The UTF-8 column is the encoding of the glyph column: U+263A splits into the bits 0010, 011000
  // and 111010, giving E2 98 BA, while U+00C7 lies below U+0800 and takes two bytes, C3 87.
  const Case cases[] = {
      {0x00, U' ', " "},
      {0x01, U'\u263A', "\xE2\x98\xBA"},  // ☺
      {0x0A, U'\u25D9', "\xE2\x97\x99"},  // ◙
      {0x1A, U'\u2192', "\xE2\x86\x92"},  // →
      {0x1F, U'\u25BC', "\xE2\x96\xBC"},  // ▼
      {0x41, U'A', "A"},
      {0x7F, U'\u2302', "\xE2\x8C\x82"},  // ⌂
      {0x80, U'\u00C7', "\xC3\x87"},      // Ç
      {0x9E, U'\u20A7', "\xE2\x82\xA7"},  // ₧
      {0xB2, U'\u2593', "\xE2\x96\x93"},  // ▓
      {0xC4, U'\u2500', "\xE2\x94\x80"},  // ─
      {0xDB, U'\u2588', "\xE2\x96\x88"},  // █
      {0xE1, U'\u00DF', "\xC3\x9F"},      // ß
      {0xFE, U'\u25A0', "\xE2\x96\xA0"},  // ■
      {0xFF, U'\u00A0', "\xC2\xA0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.glyph);
    EXPECT_EQ(Cp437ToUtf8(c.byte), c.utf8);
  }
}

TEST(Cp437, EveryByteHasItsOwnGlyphExceptTheBlankAtZero) {
  std::map<char32_t, int> owner;
  // Zero is left out because it shares the space with 0x20. The counter is an int, since an 8-bit
  // one would wrap after 0xFF and never end the loop.
  for (int b = 1; b <= 0xFF; ++b) {
    const char32_t glyph = Cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_GE(glyph, U' ') << b;
    EXPECT_FALSE(glyph >= 0x7F && glyph < 0xA0) << b;  // never a control character
    // On a clash emplace keeps the first entry, so the message can name both bytes.
    auto [it, inserted] = owner.emplace(glyph, b);
    EXPECT_TRUE(inserted) << "bytes " << it->second << " and " << b << " share a glyph";
  }
}

TEST(Cp437, TypedCharactersRoundTrip) {
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b == 0x7F) continue;  // the house picture stands for DEL, not for something typed
    std::uint8_t back = 0;
    ASSERT_TRUE(UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(b)), back)) << b;
    EXPECT_EQ(back, b);
  }
}

TEST(Cp437, ControlsPicturesAndForeignCharactersAreNotTypedBytes) {
  // U+263A, U+25D9 and U+2302 are what bytes 0x01, 0x0A and 0x7F draw, so a plain reverse search
  // of the glyphs would wrongly accept them.
  const char32_t refused[] = {U'\0',     U'\r',     U'\x1B',   U'\x7F',   U'\u0085',
                              U'\u263A', U'\u25D9', U'\u2302', U'\u4E00', U'\U0001F600'};
  for (char32_t c : refused) {
    // A marker value: a refusal must leave the caller's byte as it was.
    std::uint8_t byte = 0x55;
    EXPECT_FALSE(UnicodeToCp437(c, byte)) << static_cast<unsigned>(c);
    EXPECT_EQ(byte, 0x55);
  }
}

TEST(Cp437, LookAlikesMapToTheGlyphThatDrawsThem) {
  std::uint8_t byte = 0;
  // Byte 0xE1 itself converts to U+00DF, so beta is accepted in addition to the exact reverse.
  ASSERT_TRUE(UnicodeToCp437(U'\u03B2', byte));  // β
  EXPECT_EQ(byte, 0xE1);
  ASSERT_TRUE(UnicodeToCp437(U'\u03BC', byte));  // μ
  EXPECT_EQ(byte, 0xE6);
}

TEST(Cp437, AsciiLookAlikesArePrintableAndKeepTheShape) {
  for (int b = 0; b <= 0xFF; ++b) {
    const char c = Cp437ToAscii(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << b;
    if (b >= 0x20 && b <= 0x7E) {
      EXPECT_EQ(c, b);
    }
  }
  const std::pair<std::uint8_t, char> cases[] = {
      {0x00, ' '}, {0xFF, ' '},                            // the blanks
      {0x80, 'C'}, {0x81, 'u'}, {0x90, 'E'}, {0x9A, 'U'},  // Ç ü É Ü: letters lose accents
      {0xA4, 'n'}, {0xA5, 'N'}, {0xE1, 'B'},               // ñ Ñ ß
      {0xB3, '|'}, {0xBA, '|'}, {0xC4, '-'}, {0xCD, '='},  // │ ║ ─ ═
      {0xC9, '+'}, {0xDA, '+'}, {0xCE, '+'}, {0xB4, '+'},  // ╔ ┌ ╬ ┤
      {0xB0, '.'}, {0xB1, ':'}, {0xB2, '%'}, {0xDB, '#'},  // ░ ▒ ▓ █: darker and darker
      {0xDC, '_'}, {0xDF, '"'}, {0xDD, '['}, {0xDE, ']'},  // ▄ ▀ ▌ ▐
      {0x18, '^'}, {0x19, 'v'}, {0x1A, '>'}, {0x1B, '<'},  // ↑ ↓ → ←
      {0x10, '>'}, {0x11, '<'}, {0x7F, '^'}, {0xF8, 'o'},  // ► ◄ ⌂ °
      {0xF1, '+'}, {0xF2, '>'}, {0xF3, '<'}, {0x9C, 'L'},  // ± ≥ ≤ £
  };
  for (const auto& [byte, ascii] : cases) {
    EXPECT_EQ(Cp437ToAscii(byte), ascii) << "byte " << int{byte};
  }
}

TEST(Cp437, LineDrawingTakesTheShapeOfEachLineGlyph) {
  // The single lines are the VT100's own; each double line takes the single line with the
  // same arms; shades and half blocks are the checkerboard; the full block and everything
  // else have no place.
  const std::pair<std::uint8_t, char> cases[] = {
      {0xC4, 'q'}, {0xCD, 'q'}, {0xB3, 'x'}, {0xBA, 'x'}, {0xDA, 'l'}, {0xC9, 'l'}, {0xD5, 'l'},
      {0xBF, 'k'}, {0xBB, 'k'}, {0xC0, 'm'}, {0xC8, 'm'}, {0xD9, 'j'}, {0xBC, 'j'}, {0xC3, 't'},
      {0xCC, 't'}, {0xB4, 'u'}, {0xB9, 'u'}, {0xC2, 'w'}, {0xCB, 'w'}, {0xC1, 'v'}, {0xCA, 'v'},
      {0xC5, 'n'}, {0xCE, 'n'}, {0xD8, 'n'}, {0xB0, 'a'}, {0xB1, 'a'}, {0xB2, 'a'}, {0xDB, 0},
      {0xDC, 'a'}, {0xDD, 'a'}, {0xDE, 'a'}, {0xDF, 'a'}, {0xAF, 0},   {0x41, 0},   {0xE0, 0},
  };
  for (const auto& [byte, letter] : cases) {
    EXPECT_EQ(Cp437ToLineDrawing(byte), letter) << "byte " << int{byte};
  }
  for (int b = 0xB3; b <= 0xDA; ++b) {
    // A result of 0 fails here too, because find does not count the string's terminator; so does
    // 'a', the checkerboard.
    EXPECT_NE(std::string("jklmnqtuvwx").find(Cp437ToLineDrawing(static_cast<std::uint8_t>(b))),
              std::string::npos)
        << "every line glyph has a line: " << b;
  }
}

}  // namespace
}  // namespace grivelholm::platform
