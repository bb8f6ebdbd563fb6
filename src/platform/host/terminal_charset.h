// What the terminal is told to draw with: the colour mode and the character set, chosen from
// what the terminal and the locale announce and what the user set, and the notice that says
// why the glyphs were not drawn in UTF-8. The renderer draws in them; the key reader reads
// typed bytes by the same setting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace grivelholm::platform::host {

// How a terminal can be told the 16 PC colours, best first.
enum class ColorMode : std::uint8_t {
  TrueColor,   // the exact VGA palette as 24-bit colours
  Palette256,  // the nearest entries of the 6x6x6 cube and the grey ramp
  Ansi16,      // the terminal's own 16 colours
  Ansi8,       // 8 colours, the bright foregrounds through bold
  Monochrome,  // no colours: bold for bright, dim (or plain) for dark grey, reverse for a
               // coloured background
  Bbs,         // as the PC's attribute byte in the SGR forms every BBS terminal draws:
               // 8 colours, bold for a bright foreground, 5 for bit 7 (blink, or the bright
               // background of the terminal's iCE mode); bright backgrounds also as aixterm's
               // 100-107 for the terminals that have no iCE mode
  Plain,       // a caller's terminal that knows no ANSI: no colour, no attribute and no mode,
               // only the clear and the cursor moves that place the glyphs
};

// The colour mode for what the terminal announces: `terminfoColors` as terminfo's "colors"
// (negative when absent), `colorTerm` and `noColor` the environment values (null when unset).
ColorMode ChooseColorMode(int terminfoColors, const char* colorTerm, const char* noColor);

// What the terminal draws glyphs with.
enum class Charset : std::uint8_t {
  Utf8,   // the glyphs in Unicode, as UTF-8
  Ascii,  // no byte above 0x7F: lines, shades and half blocks in the terminal's line-drawing
          // set where it has one, the full block as a reverse-video blank, every other glyph
          // as its ASCII look-alike
  Cp437,  // the code page's own bytes, for terminals that draw them; the bytes such a
          // terminal acts on (0x00-0x1F, 0x7F) as their ASCII look-alikes
};

struct CharsetChoice {
  Charset charset = Charset::Utf8;
  bool fromLocale = false;  // not UTF-8 because the locale said so, not because asked
  bool valid = true;        // false: the setting names no character set we know
};

// Whether a character set's name, or a locale's, says UTF-8 ("UTF-8", "utf8", "UTF_8",
// "en_US.UTF-8"), case and '-' and '_' aside, as tmux takes a locale the system lacks.
bool SaysUtf8(std::string_view name);

// The character set for `setting` (GRIVELHOLM_CHARSET, null when unset) or else for the
// locale's `codeset` (nl_langinfo(CODESET), null when unknown).
CharsetChoice ChooseCharset(const char* setting, const char* codeset);

// The line after the end that says why the glyphs were not drawn in UTF-8, and how to have
// them so (without the program's name).
std::string CharsetNotice(Charset charset, const char* codeset);

}  // namespace grivelholm::platform::host
