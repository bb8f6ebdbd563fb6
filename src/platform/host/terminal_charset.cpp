/*
 * Turns announced and user-set values into drawing choices, the user's own setting ahead of what
 * the terminal or locale says. Names are compared through one normalised key, so spelling variants
 * meet. A fallback forced by the locale is marked in the result, which lets a caller ask for the
 * notice only then.
 */
#include "platform/host/terminal_charset.h"

#include <cstring>

#include "platform/ascii_case.h"

namespace grivelholm::platform::host {

namespace {

// Lower case without '-' and '_', so that "UTF-8", "utf8" and "Utf_8" compare equal.
std::string CharsetKey(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    key += AsciiLower(c);
  }
  return key;
}

}  // namespace

ColorMode ChooseColorMode(int terminfoColors, const char* colorTerm, const char* noColor) {
  if (noColor != nullptr && noColor[0] != '\0') return ColorMode::Monochrome;
  if (colorTerm != nullptr &&
      (std::strcmp(colorTerm, "truecolor") == 0 || std::strcmp(colorTerm, "24bit") == 0)) {
    return ColorMode::TrueColor;
  }
  // Tested from the largest down, so 88 colours give Ansi16; a negative count, for none announced,
  // falls through to Monochrome.
  if (terminfoColors >= 256) return ColorMode::Palette256;
  if (terminfoColors >= 16) return ColorMode::Ansi16;
  if (terminfoColors >= 8) return ColorMode::Ansi8;
  return ColorMode::Monochrome;
}

bool SaysUtf8(std::string_view name) {
  // A search, not a comparison: "en_US.UTF-8" becomes "enus.utf8", which holds "utf8". As a
  // setting, ChooseCharset would refuse that same name, since it compares the whole key.
  return CharsetKey(name).find("utf8") != std::string::npos;
}

CharsetChoice ChooseCharset(const char* setting, const char* codeset) {
  if (setting != nullptr && setting[0] != '\0') {
    std::string key = CharsetKey(setting);
    if (key == "utf8") return CharsetChoice{.charset = Charset::Utf8};
    if (key == "ascii") return CharsetChoice{.charset = Charset::Ascii};
    if (key == "cp437") return CharsetChoice{.charset = Charset::Cp437};
    // The character set here is only a filler; `valid` has to be looked at first.
    return CharsetChoice{.charset = Charset::Utf8, .valid = false};
  }
  if (codeset != nullptr && SaysUtf8(codeset)) return CharsetChoice{};
  // An unknown (null) codeset ends here too, and the notice then calls it "unknown".
  return CharsetChoice{.charset = Charset::Ascii, .fromLocale = true};
}

std::string CharsetNotice(Charset charset, const char* codeset) {
  std::string drawnIn = charset == Charset::Cp437 ? "code page 437" : "ASCII";
  std::string name = codeset != nullptr && codeset[0] != '\0' ? codeset : "unknown";
  return "the screen was drawn in " + drawnIn + " because the locale's character set is " + name +
         ", not UTF-8; for the real glyphs use a UTF-8 locale (such as LANG=C.UTF-8) or set "
         "GRIVELHOLM_CHARSET=utf-8";
}

}  // namespace grivelholm::platform::host
