#include "platform/cp437.h"

#include <array>
#include <string_view>

namespace grivelholm::platform {

namespace {

// What the character generator draws for each byte. 0x00 is a blank; the control range and
// 0x7F show their pictures, because the video buffer holds glyphs, not controls.
constexpr std::array<char32_t, 256> GLYPHS = {
    // 0x00
    U'\u0020',
    U'\u263A',
    U'\u263B',
    U'\u2665',
    U'\u2666',
    U'\u2663',
    U'\u2660',
    U'\u2022',
    U'\u25D8',
    U'\u25CB',
    U'\u25D9',
    U'\u2642',
    U'\u2640',
    U'\u266A',
    U'\u266B',
    U'\u263C',
    // 0x10
    U'\u25BA',
    U'\u25C4',
    U'\u2195',
    U'\u203C',
    U'\u00B6',
    U'\u00A7',
    U'\u25AC',
    U'\u21A8',
    U'\u2191',
    U'\u2193',
    U'\u2192',
    U'\u2190',
    U'\u221F',
    U'\u2194',
    U'\u25B2',
    U'\u25BC',
    // 0x20
    U' ',
    U'!',
    U'"',
    U'#',
    U'$',
    U'%',
    U'&',
    U'\'',
    U'(',
    U')',
    U'*',
    U'+',
    U',',
    U'-',
    U'.',
    U'/',
    // 0x30
    U'0',
    U'1',
    U'2',
    U'3',
    U'4',
    U'5',
    U'6',
    U'7',
    U'8',
    U'9',
    U':',
    U';',
    U'<',
    U'=',
    U'>',
    U'?',
    // 0x40
    U'@',
    U'A',
    U'B',
    U'C',
    U'D',
    U'E',
    U'F',
    U'G',
    U'H',
    U'I',
    U'J',
    U'K',
    U'L',
    U'M',
    U'N',
    U'O',
    // 0x50
    U'P',
    U'Q',
    U'R',
    U'S',
    U'T',
    U'U',
    U'V',
    U'W',
    U'X',
    U'Y',
    U'Z',
    U'[',
    U'\\',
    U']',
    U'^',
    U'_',
    // 0x60
    U'`',
    U'a',
    U'b',
    U'c',
    U'd',
    U'e',
    U'f',
    U'g',
    U'h',
    U'i',
    U'j',
    U'k',
    U'l',
    U'm',
    U'n',
    U'o',
    // 0x70
    U'p',
    U'q',
    U'r',
    U's',
    U't',
    U'u',
    U'v',
    U'w',
    U'x',
    U'y',
    U'z',
    U'{',
    U'|',
    U'}',
    U'~',
    U'\u2302',
    // 0x80
    U'\u00C7',
    U'\u00FC',
    U'\u00E9',
    U'\u00E2',
    U'\u00E4',
    U'\u00E0',
    U'\u00E5',
    U'\u00E7',
    U'\u00EA',
    U'\u00EB',
    U'\u00E8',
    U'\u00EF',
    U'\u00EE',
    U'\u00EC',
    U'\u00C4',
    U'\u00C5',
    // 0x90
    U'\u00C9',
    U'\u00E6',
    U'\u00C6',
    U'\u00F4',
    U'\u00F6',
    U'\u00F2',
    U'\u00FB',
    U'\u00F9',
    U'\u00FF',
    U'\u00D6',
    U'\u00DC',
    U'\u00A2',
    U'\u00A3',
    U'\u00A5',
    U'\u20A7',
    U'\u0192',
    // 0xA0
    U'\u00E1',
    U'\u00ED',
    U'\u00F3',
    U'\u00FA',
    U'\u00F1',
    U'\u00D1',
    U'\u00AA',
    U'\u00BA',
    U'\u00BF',
    U'\u2310',
    U'\u00AC',
    U'\u00BD',
    U'\u00BC',
    U'\u00A1',
    U'\u00AB',
    U'\u00BB',
    // 0xB0
    U'\u2591',
    U'\u2592',
    U'\u2593',
    U'\u2502',
    U'\u2524',
    U'\u2561',
    U'\u2562',
    U'\u2556',
    U'\u2555',
    U'\u2563',
    U'\u2551',
    U'\u2557',
    U'\u255D',
    U'\u255C',
    U'\u255B',
    U'\u2510',
    // 0xC0
    U'\u2514',
    U'\u2534',
    U'\u252C',
    U'\u251C',
    U'\u2500',
    U'\u253C',
    U'\u255E',
    U'\u255F',
    U'\u255A',
    U'\u2554',
    U'\u2569',
    U'\u2566',
    U'\u2560',
    U'\u2550',
    U'\u256C',
    U'\u2567',
    // 0xD0
    U'\u2568',
    U'\u2564',
    U'\u2565',
    U'\u2559',
    U'\u2558',
    U'\u2552',
    U'\u2553',
    U'\u256B',
    U'\u256A',
    U'\u2518',
    U'\u250C',
    U'\u2588',
    U'\u2584',
    U'\u258C',
    U'\u2590',
    U'\u2580',
    // 0xE0
    U'\u03B1',
    U'\u00DF',
    U'\u0393',
    U'\u03C0',
    U'\u03A3',
    U'\u03C3',
    U'\u00B5',
    U'\u03C4',
    U'\u03A6',
    U'\u0398',
    U'\u03A9',
    U'\u03B4',
    U'\u221E',
    U'\u03C6',
    U'\u03B5',
    U'\u2229',
    // 0xF0
    U'\u2261',
    U'\u00B1',
    U'\u2265',
    U'\u2264',
    U'\u2320',
    U'\u2321',
    U'\u00F7',
    U'\u2248',
    U'\u00B0',
    U'\u2219',
    U'\u00B7',
    U'\u221A',
    U'\u207F',
    U'\u00B2',
    U'\u25A0',
    U'\u00A0',
};

// Cp437ToAscii, 16 bytes a line from 0x00. Shapes before sounds: a box corner is '+', a
// shade grows darker as ". : % #", Greek letters take the Latin letter they resemble.
constexpr std::string_view ASCII_LOOK_ALIKES =
    " oo*****#o#o+dd*"  // 0x00 blank, faces, suits, bullet, circles, notes, sun
    "><|!PS-|^v><L-^v"  // 0x10 pointers, arrows, pilcrow, section, angle
    " !\"#$%&'()*+,-./"
    "0123456789:;<=>?"
    "@ABCDEFGHIJKLMNO"
    "PQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmno"
    "pqrstuvwxyz{|}~^"   // 0x7F the house
    "CueaaaaceeeiiiAA"   // 0x80
    "EaAooouuyOUcLYPf"   // 0x90
    "aiounNao?--%%!<>"   // 0xA0
    ".:%|++++++|+++++"   // 0xB0 shades, single and double lines
    "++++-++++++++=++"   // 0xC0
    "+++++++++++#_[]\""  // 0xD0 ... full, lower, left, right and upper blocks
    "aBrnEoutOOOd8oen"   // 0xE0 Greek and mathematics
    "=+><||/~o..vn2# ";  // 0xF0
static_assert(ASCII_LOOK_ALIKES.size() == 256);

// Cp437ToLineDrawing from 0xB0 to 0xDF, blank for none; the VT100 letters: j k l m
// corners, n cross, q horizontal, t u v w tees, x vertical, a checkerboard for every shade
// and for the half blocks, which it draws with half their ink, so that block letters keep
// their shape. No full block: the VT100 set has none, and terminals differ in what they draw
// for "0" (the renderer draws it as a blank in reverse video).
constexpr std::string_view LINE_DRAWING =
    "aaaxuuukkuxkjjjk"   // 0xB0
    "mvwtqnttmlvwtqnv"   // 0xC0
    "vwwmmllnnjl aaaa";  // 0xD0
static_assert(LINE_DRAWING.size() == 0x30);

// Look-alikes that keyboards and input methods produce for glyphs of the upper half.
struct Alias {
  char32_t character;
  std::uint8_t byte;
};
constexpr std::array<Alias, 4> ALIASES = {{
    {U'\u03B2', 0xE1},  // Greek beta, drawn by the same glyph as sharp s
    {U'\u03BC', 0xE6},  // Greek mu next to the micro sign
    {U'\u2126', 0xEA},  // ohm sign next to Greek omega
    {U'\u2211', 0xE4},  // n-ary sum next to Greek sigma
}};

}  // namespace

char Cp437ToAscii(std::uint8_t byte) {
  return ASCII_LOOK_ALIKES[byte];
}

char Cp437ToLineDrawing(std::uint8_t byte) {
  if (byte < 0xB0 || byte > 0xDF || LINE_DRAWING[byte - 0xB0] == ' ') return '\0';
  return LINE_DRAWING[byte - 0xB0];
}

char32_t Cp437ToUnicode(std::uint8_t byte) {
  return GLYPHS[byte];
}

std::string Cp437ToUtf8(std::uint8_t byte) {
  const char32_t c = GLYPHS[byte];
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

bool UnicodeToCp437(char32_t character, std::uint8_t& byte) {
  // Typed text only: the pictures of the control range would come back as control bytes,
  // which the keyboard readers treat as editing keys.
  if (character >= 0x20 && character <= 0x7E) {
    byte = static_cast<std::uint8_t>(character);
    return true;
  }
  for (int b = 0x80; b <= 0xFF; ++b) {
    if (GLYPHS[b] == character) {
      byte = static_cast<std::uint8_t>(b);
      return true;
    }
  }
  for (const Alias& alias : ALIASES) {
    if (alias.character == character) {
      byte = alias.byte;
      return true;
    }
  }
  return false;
}

}  // namespace grivelholm::platform
