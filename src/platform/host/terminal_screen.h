// The screen renderer: turns the 80 x 25 video buffer into the bytes that make a terminal show
// it. It keeps a shadow of what the terminal shows and sends only what changed, so it is a
// pure object (buffer and cursor in, bytes out) that tests and fuzzers can drive directly.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/machine.h"

namespace grivelholm::platform::host {

// How a terminal can be told the 16 PC colours, best first.
enum class ColorMode : std::uint8_t {
  TrueColor,   // the exact VGA palette as 24-bit colours
  Palette256,  // the nearest entries of the 6x6x6 cube and the grey ramp
  Ansi16,      // the terminal's own 16 colours
  Ansi8,       // 8 colours, the bright foregrounds through bold
  Monochrome,  // no colours: bold for bright, reverse for a coloured background
};

// The colour mode for what the terminal announces: `terminfoColors` as terminfo's "colors"
// (negative when absent), `colorTerm` and `noColor` the environment values (null when unset).
ColorMode ChooseColorMode(int terminfoColors, const char* colorTerm, const char* noColor);

// The 16 PC text colours as the VGA draws them, 0xRRGGBB.
inline constexpr std::array<std::uint32_t, 16> VGA_PALETTE = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The entry of the xterm 256-colour palette, from 16 to 255, nearest to `rgb`. Entries 0-15
// are left out because terminals let users change them.
int Nearest256(std::uint32_t rgb);

// The ANSI colour number (0 black, 1 red, ... 7 white) of a PC colour 0-7.
int AnsiColorOfPc(int pcColor);

struct TerminalSize {
  int rows = SCREEN_ROWS;
  int columns = SCREEN_COLUMNS;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// A terminal that reports no size (0 x 0) is taken to be 80 x 25.
TerminalSize NormalizeSize(int rows, int columns);

// The notice shown instead of the screen on a terminal that is too small for it.
std::string SmallTerminalNotice(TerminalSize size);

class ScreenRenderer {
 public:
  explicit ScreenRenderer(ColorMode mode);

  ColorMode Mode() const { return mode_; }

  // The terminal shows something unknown (start, resize, back from a stop): the next Render
  // clears it and paints every cell, and sets the cursor's visibility again.
  void Invalidate();

  // The bytes that bring the terminal from what it shows to `video`, with the hardware cursor
  // at `cursor` when `cursorVisible` and hidden otherwise. Empty when nothing changed. On a
  // terminal smaller than the screen, the notice instead.
  std::string Render(const VideoBuffer& video, CursorPosition cursor, bool cursorVisible,
                     TerminalSize size);

  // The bytes that hand the terminal back after a last Render: attributes reset, the cursor
  // shown at column 1 below the lowest row that holds anything (the screen's content or
  // `cursor`'s row), scrolling the terminal when that row is its bottom one.
  std::string Finish(const VideoBuffer& video, CursorPosition cursor) const;

 private:
  // What the terminal is currently told, as SGR parameters.
  struct Style {
    std::string foreground;  // e.g. "38;5;19", empty in monochrome
    std::string background;
    bool bold = false;
    bool reverse = false;
    bool blink = false;
    friend bool operator==(const Style&, const Style&) = default;
  };
  // A style is chosen by the attribute and, for attributes with bit 7, by what the screen
  // makes of that bit: index = attribute, plus BRIGHT_BACKGROUND when it is a bright
  // background rather than blink.
  static constexpr int BRIGHT_BACKGROUND = 0x100;
  static int StyleIndex(std::uint8_t attribute, bool brightBackgrounds) {
    return attribute | (brightBackgrounds && (attribute & 0x80) != 0 ? BRIGHT_BACKGROUND : 0);
  }
  Style StyleOf(int index) const;
  void SetStyle(std::string& out, int index);
  void MoveTo(std::string& out, int row, int column);
  std::string RenderNotice(TerminalSize size);

  ColorMode mode_;
  std::array<std::string, 256> glyphs_;
  std::array<Style, 512> styles_;
  std::array<Cell, SCREEN_ROWS * SCREEN_COLUMNS> shown_{};
  bool shownBright_ = false;  // what bit 7 meant when shown_ was painted
  bool clearNeeded_ = true;   // the terminal holds whatever was there before
  bool styleKnown_ = false;
  int style_ = 0;  // style index the terminal uses, when styleKnown_
  bool cursorKnown_ = false;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  int cursorShown_ = -1;  // -1 unknown, 0 hidden, 1 shown
  bool noticeShown_ = false;
  TerminalSize noticeSize_{};
  int noticeLines_ = 0;
};

}  // namespace grivelholm::platform::host
