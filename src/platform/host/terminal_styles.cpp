#include "platform/host/terminal_styles.h"

#include "platform/colour_order.h"

namespace grivelholm::platform::host {

namespace {

constexpr int Red(std::uint32_t rgb) {
  return static_cast<int>((rgb >> 16) & 0xFF);
}
constexpr int Green(std::uint32_t rgb) {
  return static_cast<int>((rgb >> 8) & 0xFF);
}
constexpr int Blue(std::uint32_t rgb) {
  return static_cast<int>(rgb & 0xFF);
}

// The colour of an xterm palette entry from 16 to 255.
constexpr std::uint32_t Palette256Rgb(int index) {
  if (index >= 232) {
    auto grey = static_cast<std::uint32_t>(8 + 10 * (index - 232));
    return grey << 16 | grey << 8 | grey;
  }
  int cube = index - 16;
  auto level = [](int step) { return static_cast<std::uint32_t>(step == 0 ? 0 : 55 + 40 * step); };
  return level(cube / 36) << 16 | level(cube / 6 % 6) << 8 | level(cube % 6);
}

std::string RgbParameters(std::uint32_t rgb) {
  return std::to_string(Red(rgb)) + ";" + std::to_string(Green(rgb)) + ";" +
         std::to_string(Blue(rgb));
}

constexpr int NearestEntry(std::uint32_t rgb) {
  int best = 16;
  long bestDistance = -1;
  for (int index = 16; index <= 255; ++index) {
    std::uint32_t entry = Palette256Rgb(index);
    long dr = Red(rgb) - Red(entry);
    long dg = Green(rgb) - Green(entry);
    long db = Blue(rgb) - Blue(entry);
    long distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) {
      best = index;
      bestDistance = distance;
    }
  }
  return best;
}

// The entry nearest each PC colour, found by the compiler: start-up need not search.
constexpr std::array<int, 16> NEAREST_TO_VGA = [] {
  std::array<int, 16> nearest{};
  for (std::size_t color = 0; color < nearest.size(); ++color) {
    nearest[color] = NearestEntry(VGA_PALETTE[color]);
  }
  return nearest;
}();

}  // namespace

int Nearest256(std::uint32_t rgb) {
  return NearestEntry(rgb);
}

StyleTable::StyleTable(ColorMode mode, bool dim) : mode_(mode), dim_(dim) {
  Build();
}

std::size_t StyleTable::LongestChange() const {
  std::size_t longest = MAX_STYLE_CHANGE;
  for (const auto& fresh : fresh_) longest = std::max<std::size_t>(longest, fresh.size);
  return longest;
}

void StyleTable::Build() {
  for (int color = 0; color < 16; ++color) {
    std::string& front = foregroundText_[static_cast<std::size_t>(color)];
    std::string& back = backgroundText_[static_cast<std::size_t>(color)];
    switch (mode_) {
      case ColorMode::TrueColor:
        front = "38;2;" + RgbParameters(VGA_PALETTE[color]);
        back = "48;2;" + RgbParameters(VGA_PALETTE[color]);
        break;
      case ColorMode::Palette256: {
        const std::string nearest = std::to_string(NEAREST_TO_VGA[static_cast<std::size_t>(color)]);
        front = "38;5;" + nearest;
        back = "48;5;" + nearest;
        break;
      }
      case ColorMode::Ansi16:
        front = std::to_string((color < 8 ? 30 : 90) + AnsiColourOfPc(color));
        back = std::to_string((color < 8 ? 40 : 100) + AnsiColourOfPc(color));
        break;
      case ColorMode::Ansi8:
        // Eight colours have no bright ones: the dark one is nearest (and bold, in front).
        front = std::to_string(30 + AnsiColourOfPc(color));
        back = std::to_string(40 + AnsiColourOfPc(color));
        break;
      case ColorMode::Bbs:
        // The dark background first: a terminal that ignores 100-107 keeps it, and its iCE
        // mode makes it bright with the 5 that bit 7 sends.
        front = std::to_string(30 + AnsiColourOfPc(color));
        back = std::to_string(40 + AnsiColourOfPc(color));
        if (color >= 8) back += ";" + std::to_string(100 + AnsiColourOfPc(color));
        break;
      case ColorMode::Monochrome:
      case ColorMode::Plain:
        break;
    }
  }
  for (std::size_t color = 0; color < COLOR_ENTRIES; ++color) {
    auto piece = [](const std::string& text) { return text.empty() ? text : ";" + text; };
    foregroundPiece_[color].Set(piece(foregroundText_[color]));
    backgroundPiece_[color].Set(piece(backgroundText_[color]));
  }
  // The first colour with the same parameters stands for all that share them, so that equal
  // indices mean equal parameters (in 8 colours, a bright colour and its dark one).
  const auto first = [](const auto& texts, std::size_t color) {
    std::size_t same = 0;
    while (texts[same] != texts[color]) ++same;
    return static_cast<std::int8_t>(same);
  };
  for (std::size_t color = 0; color < 16; ++color) {
    sameForeground_[color] = first(foregroundText_, color);
    sameBackground_[color] = first(backgroundText_, color);
  }
  for (std::size_t index = 0; index < STYLE_COUNT; ++index) {
    const Style style = StyleOf(static_cast<int>(index));
    code_[index] = static_cast<std::uint8_t>(style.foreground) |
                   static_cast<std::uint32_t>(static_cast<std::uint8_t>(style.background)) << 8 |
                   static_cast<std::uint32_t>(Switches(style)) << 16;
    auto& fresh = fresh_[index];
    fresh = {};
    if (mode_ == ColorMode::Plain) continue;
    static_assert(sizeof "\x1b[0" + 2 * sizeof foregroundPiece_[0].bytes + sizeof ";1;2;7;5m" <=
                  sizeof fresh.bytes);
    std::size_t length = 0;
    const auto add = [&fresh, &length](std::string_view part) {
      std::memcpy(fresh.bytes.data() + length, part.data(), part.size());
      length += part.size();
    };
    add("\x1b[0");
    add(foregroundPiece_[static_cast<std::size_t>(style.foreground)].Text());
    add(backgroundPiece_[static_cast<std::size_t>(style.background)].Text());
    if (style.bold) add(";1");
    if (style.dim) add(";2");
    if (style.reverse) add(";7");
    if (style.blink) add(";5");
    add("m");
    fresh.size = static_cast<std::uint8_t>(length);
  }
  for (int have = 0; have < 16; ++have) {
    for (int want = 0; want < 16; ++want) {
      std::string text;
      const int changed = have ^ want;
      // Bold and dim are one intensity: 22 ends either, and then the one wanted is set.
      if ((changed & 9) != 0) {
        if ((have & 9) != 0) text += ";22";
        if ((want & 1) != 0) text += ";1";
        if ((want & 8) != 0) text += ";2";
      }
      if ((changed & 2) != 0) text += (want & 2) != 0 ? ";7" : ";27";
      if ((changed & 4) != 0) text += (want & 4) != 0 ? ";5" : ";25";
      switchesPiece_[static_cast<std::size_t>(have * 16 + want)].Set(text);
    }
  }
}

StyleTable::Style StyleTable::StyleOf(int index) const {
  int foreground = index & 0x0F;
  bool bright = (index & BRIGHT_BACKGROUND) != 0;
  // With bright backgrounds bit 7 is the background's bright bit and nothing blinks.
  int background = (index >> 4) & (bright ? 0x0F : 0x07);
  const bool reversedGlyph = (index & REVERSED_GLYPH) != 0;
  Style style;
  if (mode_ == ColorMode::Plain) return style;
  // A BBS terminal is told bit 7's meaning once for the screen (the iCE mode), as the PC's
  // video BIOS was; the bit itself is sent either way.
  style.blink = (mode_ == ColorMode::Bbs || !bright) && (index & 0x80) != 0;
  if (mode_ == ColorMode::Monochrome) {
    // Dark grey is the dimmest text of the art, so it must not be the most prominent.
    style.bold = foreground > 8;
    style.dim = foreground == 8 && dim_;
    // A glyph that fills the cell shows its foreground only: lit unless it is black.
    style.reverse = reversedGlyph ? foreground != 0 : background != 0;
    return style;
  }
  style.reverse = reversedGlyph;
  if (mode_ == ColorMode::Ansi8 || mode_ == ColorMode::Bbs) style.bold = foreground >= 8;
  style.foreground = sameForeground_[static_cast<std::size_t>(foreground)];
  style.background = sameBackground_[static_cast<std::size_t>(background)];
  return style;
}

}  // namespace grivelholm::platform::host
