// The screen renderer, read back through a terminal emulator: what a terminal shows after
// the renderer's bytes must be the video buffer, in every colour mode.
#include <gtest/gtest.h>
#include <vterm.h>

#include <cctype>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ansi_console.h"
#include "platform/cp437.h"
#include "platform/host/shown_rows.h"
#include "platform/host/terminal_screen.h"
#include "platform/host/terminal_styles.h"
#include "platform/machine.h"

namespace grivelholm::platform::host {
namespace {

// A terminal emulator that remembers whether the cursor is shown.
class Emulator {
 public:
  // `cp437`: the terminal takes the bytes above 0x7F as code page 437, as BBS terminals do.
  Emulator(int rows, int columns, bool cp437 = false)
      : vterm_(vterm_new(rows, columns), vterm_free), cp437_(cp437) {
    vterm_set_utf8(vterm_.get(), 1);
    screen_ = vterm_obtain_screen(vterm_.get());
    callbacks_.settermprop = &Emulator::OnTermProp;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }

  void Feed(std::string_view raw) {
    std::string bytes;
    for (char c : raw) {
      auto b = static_cast<std::uint8_t>(c);
      bytes += cp437_ && b >= 0x80 ? Cp437ToUtf8(b) : std::string(1, c);
    }
    vterm_input_write(vterm_.get(), bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
  }
  void Resize(int rows, int columns) { vterm_set_size(vterm_.get(), rows, columns); }

  VTermScreenCell CellAt(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell;
  }
  char32_t GlyphAt(int row, int column) const {
    char32_t glyph = CellAt(row, column).chars[0];
    return glyph == 0 ? U' ' : glyph;
  }
  std::string RowText(int row, int columns) const {
    std::string text;
    for (int column = 1; column <= columns; ++column) {
      char32_t glyph = GlyphAt(row, column);
      text += glyph < 0x80 ? static_cast<char>(glyph) : '?';
    }
    return text;
  }
  CursorPosition Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_.get()), &pos);
    return CursorPosition{pos.row + 1, pos.col + 1};
  }
  bool CursorVisible() const { return cursorVisible_; }

 private:
  static int OnTermProp(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) {
      static_cast<Emulator*>(user)->cursorVisible_ = value->boolean != 0;
    }
    return 1;
  }

  std::unique_ptr<VTerm, void (*)(VTerm*)> vterm_;
  bool cp437_ = false;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  bool cursorVisible_ = true;
};

constexpr TerminalSize STANDARD{25, 80};

// Every cell of the emulator's 80 x 25 area shows the buffer's glyph.
::testing::AssertionResult ShowsGlyphs(const Emulator& emulator, const VideoBuffer& video) {
  for (int row = 1; row <= SCREEN_ROWS; ++row) {
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
      char32_t expected = Cp437ToUnicode(video.At(row, column).character);
      if (expected == 0) expected = U' ';
      char32_t shown = emulator.GlyphAt(row, column);
      if (shown != expected) {
        return ::testing::AssertionFailure() << "cell " << row << "," << column << " shows U+"
                                             << std::hex << static_cast<unsigned>(shown)
                                             << " instead of U+" << static_cast<unsigned>(expected);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Whether the bytes hold any control byte other than the escape that starts our sequences
// (CR and LF are allowed where `lineEnds`).
bool OnlyOwnControls(const std::string& bytes, bool lineEnds = false) {
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b == 0x1B || (lineEnds && (b == '\r' || b == '\n'))) continue;
    if (b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

VideoBuffer EveryByteAndAttribute() {
  VideoBuffer video;
  for (int i = 0; i < SCREEN_ROWS * SCREEN_COLUMNS; ++i) {
    video.At(i / SCREEN_COLUMNS + 1, i % SCREEN_COLUMNS + 1) =
        Cell{static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>((i * 7) % 256)};
  }
  return video;
}

TEST(ScreenRenderer, EveryGlyphAppearsInItsCellAndNoBufferByteActsAsControl) {
  VideoBuffer video = EveryByteAndAttribute();
  for (TerminalSize size : {STANDARD, TerminalSize{40, 132}}) {
    SCOPED_TRACE(size.columns);
    Emulator emulator(size.rows, size.columns);
    emulator.Feed(std::string(size.columns, 'x') + "\r\n" + std::string(size.columns, 'y'));
    ScreenRenderer renderer(ColorMode::Palette256);
    std::string bytes(renderer.Draw(video, CursorPosition{}, false, size));
    EXPECT_TRUE(OnlyOwnControls(bytes));
    emulator.Feed(bytes);
    EXPECT_TRUE(ShowsGlyphs(emulator, video));
    // What stood on the terminal before is gone, outside the screen area too.
    if (size.columns > SCREEN_COLUMNS) {
      EXPECT_EQ(emulator.GlyphAt(1, SCREEN_COLUMNS + 1), U' ');
      EXPECT_EQ(emulator.GlyphAt(SCREEN_ROWS + 1, 1), U' ');
    }
  }
}

struct ColorCase {
  ColorMode mode;
  const char* name;
};

class ScreenRendererColors : public ::testing::TestWithParam<ColorCase> {};

// The colour the emulator shows, in the terms of the mode that sent it.
struct Expected {
  bool rgb = false;
  std::uint32_t color = 0;  // 0xRRGGBB when rgb, else the palette index
};

// The ANSI numbers of the PC colours 0-7: black, blue, green, cyan, red, magenta, brown
// (ANSI yellow), light grey (ANSI white).
constexpr std::uint32_t ANSI_OF_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};

Expected ExpectedForeground(ColorMode mode, int pc) {
  switch (mode) {
    case ColorMode::TrueColor:
      return {true, VGA_PALETTE[pc]};
    case ColorMode::Palette256:
      return {false, static_cast<std::uint32_t>(Nearest256(VGA_PALETTE[pc]))};
    case ColorMode::Ansi16:
      return {false, (pc >= 8 ? 8u : 0u) + ANSI_OF_PC[pc & 7]};
    default:
      return {false, ANSI_OF_PC[pc & 7]};
  }
}

// Bright backgrounds (8-15) as the 16-colour modes send them; eight colours have only the
// dark ones.
Expected ExpectedBackground(ColorMode mode, int pc) {
  if (mode == ColorMode::Ansi8) return {false, ANSI_OF_PC[pc & 7]};
  return ExpectedForeground(mode, pc);
}

::testing::AssertionResult SameColor(const VTermColor& shown, Expected expected) {
  if (expected.rgb) {
    if (!VTERM_COLOR_IS_RGB(&shown)) return ::testing::AssertionFailure() << "not 24-bit";
    std::uint32_t rgb = static_cast<std::uint32_t>(shown.rgb.red) << 16 |
                        static_cast<std::uint32_t>(shown.rgb.green) << 8 | shown.rgb.blue;
    if (rgb != expected.color) {
      return ::testing::AssertionFailure() << std::hex << rgb << " instead of " << expected.color;
    }
    return ::testing::AssertionSuccess();
  }
  if (!VTERM_COLOR_IS_INDEXED(&shown)) return ::testing::AssertionFailure() << "not indexed";
  if (shown.indexed.idx != expected.color) {
    return ::testing::AssertionFailure()
           << "index " << int{shown.indexed.idx} << " instead of " << expected.color;
  }
  return ::testing::AssertionSuccess();
}

// Every cell of the screen area shows the colours and blink of its attribute, as `mode`
// sends them; with the screen's bright backgrounds bit 7 brightens the background instead.
::testing::AssertionResult ShowsAttributes(const Emulator& emulator, const VideoBuffer& video,
                                           ColorMode mode) {
  const bool bright = video.BrightBackgrounds();
  for (int row = 1; row <= SCREEN_ROWS; ++row) {
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
      int attribute = video.At(row, column).attribute;
      VTermScreenCell cell = emulator.CellAt(row, column);
      int foreground = attribute & 0x0F;
      int background = (attribute >> 4) & (bright ? 0x0F : 0x07);
      bool blink = !bright && (attribute & 0x80) != 0;
      // Without colours dark grey is plain on a terminal without dim: never bold.
      bool bold = (mode == ColorMode::Ansi8 && foreground >= 8) ||
                  (mode == ColorMode::Monochrome && foreground > 8);
      bool reverse = mode == ColorMode::Monochrome && background != 0;
      ::testing::AssertionResult result = ::testing::AssertionSuccess();
      if ((cell.attrs.blink != 0) != blink) {
        result = ::testing::AssertionFailure() << "blink";
      } else if ((cell.attrs.bold != 0) != bold) {
        result = ::testing::AssertionFailure() << "bold";
      } else if ((cell.attrs.reverse != 0) != reverse) {
        result = ::testing::AssertionFailure() << "reverse";
      } else if (mode != ColorMode::Monochrome) {
        result = SameColor(cell.fg, ExpectedForeground(mode, foreground));
        if (result) result = SameColor(cell.bg, ExpectedBackground(mode, background));
      }
      if (!result) {
        return result << " at " << row << "," << column << " for attribute " << std::hex
                      << attribute;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_P(ScreenRendererColors, EveryAttributeShowsItsColoursAndBlink) {
  ColorMode mode = GetParam().mode;
  // Each attribute once, in order and then shuffled, so that every change from one to
  // another is sent somewhere.
  VideoBuffer video;
  std::mt19937 random(7);
  for (int i = 0; i < SCREEN_ROWS * SCREEN_COLUMNS; ++i) {
    auto attribute = static_cast<std::uint8_t>(i < 256 ? i : random() % 256);
    video.At(i / SCREEN_COLUMNS + 1, i % SCREEN_COLUMNS + 1) = Cell{'A', attribute};
  }
  Emulator emulator(25, 80);
  ScreenRenderer renderer(mode);
  emulator.Feed(renderer.Draw(video, CursorPosition{}, false, STANDARD));
  EXPECT_TRUE(ShowsAttributes(emulator, video, mode));

  // Bit 7 turned into the background's bright bit, and back: every cell that has it changes.
  for (bool bright : {true, false}) {
    SCOPED_TRACE(bright ? "bright backgrounds" : "blink again");
    video.SetBrightBackgrounds(bright);
    emulator.Feed(renderer.Draw(video, CursorPosition{}, false, STANDARD));
    EXPECT_TRUE(ShowsAttributes(emulator, video, mode));
  }
}

// The intensity (0 normal, 1 bold, 2 dim) each printed character was sent in, read off the
// SGR sequences; libvterm keeps no dim of its own to read back.
std::vector<int> IntensityOfEachCharacter(const std::string& bytes) {
  std::vector<int> shown;
  int intensity = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] == '\x1b' && at + 1 < bytes.size() && bytes[at + 1] == '[') {
      std::size_t end = at + 2;
      while (end < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[end]))) ++end;
      if (end < bytes.size() && bytes[end] == 'm') {
        std::istringstream parameters(bytes.substr(at + 2, end - at - 2));
        for (std::string p; std::getline(parameters, p, ';');) {
          if (p == "0" || p == "22" || p.empty()) intensity = 0;
          if (p == "1") intensity = 1;
          if (p == "2") intensity = 2;
        }
      }
      at = end;
    } else if (static_cast<unsigned char>(bytes[at]) >= 0x20) {
      shown.push_back(intensity);
    }
  }
  return shown;
}

// TERM=vt100 and NO_COLOR: the dimmest text of the art must not be the most prominent.
TEST(ScreenRenderer, WithoutColoursDarkGreyIsDimOrPlainNeverBold) {
  struct Case {
    const char* name;
    bool dim;
    std::vector<int> intensities;  // of 0x0F 0x08 0x07 0x08 0x0F 0x08
  };
  const Case cases[] = {
      {"terminal with dim", true, {1, 2, 0, 2, 1, 2}},
      {"terminal without dim", false, {1, 0, 0, 0, 1, 0}},
  };
  const std::uint8_t attributes[] = {0x0F, 0x08, 0x07, 0x08, 0x0F, 0x08};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VideoBuffer video;
    for (int i = 0; i < 6; ++i) video.At(1, i + 1) = Cell{'A', attributes[i]};
    ScreenRenderer renderer(ColorMode::Monochrome, Charset::Utf8, {}, {.dim = c.dim});
    const std::string whole(renderer.Draw(video, CursorPosition{}, false, STANDARD));
    std::vector<int> shown = IntensityOfEachCharacter(whole);
    shown.resize(6);
    EXPECT_EQ(shown, c.intensities);
    Emulator emulator(25, 80);
    emulator.Feed(whole);
    EXPECT_FALSE(emulator.CellAt(1, 2).attrs.bold) << "dark grey drawn bold";
    EXPECT_TRUE(emulator.CellAt(1, 1).attrs.bold) << "white is bright";
    // Cell by cell, as a typed field changes them, from each intensity to each other.
    for (int i = 0; i < 6; ++i) video.At(2, i + 1) = Cell{'B', attributes[5 - i]};
    // (Read on from the whole paint: the edits start in the intensity it ended in.)
    const std::string edits(renderer.Draw(video, CursorPosition{}, false, STANDARD));
    std::vector<int> reversed(c.intensities.rbegin(), c.intensities.rend());
    const std::vector<int> all = IntensityOfEachCharacter(whole + edits);
    ASSERT_GE(all.size(), 6u);
    EXPECT_EQ(std::vector<int>(all.end() - 6, all.end()), reversed);
  }
}

// LANG=C: a '#' breaks a block logo apart; a blank in reverse video is the block itself.
TEST(ScreenRenderer, InAsciiTheFullBlockIsAReverseVideoBlank) {
  struct Case {
    const char* name;
    ColorMode mode;
    std::uint8_t attribute;
    bool reverse;
  };
  const Case cases[] = {
      {"yellow on blue, 16 colours", ColorMode::Ansi16, 0x1E, true},
      {"yellow on blue, true colour", ColorMode::TrueColor, 0x1E, true},
      {"grey, no colours", ColorMode::Monochrome, 0x07, true},
      {"white on red, no colours", ColorMode::Monochrome, 0x4F, true},
      {"black on grey, no colours: a black cell", ColorMode::Monochrome, 0x70, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VideoBuffer video;
    video.At(5, 10) = Cell{0xDB, c.attribute};
    video.At(5, 11) = Cell{'A', c.attribute};  // beside it, the same colours unreversed
    // vt100's own line-drawing set, which has no block.
    const LineDrawingSet vt100{"``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~", "\x0e", "\x0f",
                               "\x1b(B\x1b)0"};
    ScreenRenderer renderer(c.mode, Charset::Ascii, vt100);
    Emulator emulator(25, 80);
    emulator.Feed(renderer.Draw(video, CursorPosition{}, false, STANDARD));
    const VTermScreenCell block = emulator.CellAt(5, 10);
    EXPECT_EQ(emulator.GlyphAt(5, 10), U' ');
    EXPECT_EQ(block.attrs.reverse != 0, c.reverse);
    const VTermScreenCell letter = emulator.CellAt(5, 11);
    EXPECT_EQ(emulator.GlyphAt(5, 11), U'A');
    if (c.mode != ColorMode::Monochrome) {
      EXPECT_FALSE(letter.attrs.reverse);
      EXPECT_TRUE(vterm_color_is_equal(&block.fg, &letter.fg)) << "the block's colour";
      EXPECT_TRUE(vterm_color_is_equal(&block.bg, &letter.bg));
    }
  }
  // In UTF-8 the block is its own glyph.
  VideoBuffer video;
  video.At(1, 1) = Cell{0xDB, 0x1E};
  ScreenRenderer renderer(ColorMode::Ansi16, Charset::Utf8);
  Emulator emulator(25, 80);
  emulator.Feed(renderer.Draw(video, CursorPosition{}, false, STANDARD));
  EXPECT_EQ(emulator.GlyphAt(1, 1), U'\u2588');
  EXPECT_FALSE(emulator.CellAt(1, 1).attrs.reverse);
}

// A screen drawn with ESC[5;41m by an artist who had blinking turned off: bright red, still.
TEST(ScreenRenderer, BrightBackgroundsShowTheBrightColourWithoutBlinking) {
  VideoBuffer video;
  video.At(1, 1) = Cell{'X', 0xC7};
  video.SetBrightBackgrounds(true);
  Emulator emulator(25, 80);
  ScreenRenderer renderer(ColorMode::TrueColor);
  emulator.Feed(renderer.Draw(video, CursorPosition{}, false, STANDARD));
  const VTermScreenCell cell = emulator.CellAt(1, 1);
  EXPECT_TRUE(SameColor(cell.bg, Expected{true, 0xFF5555}));
  EXPECT_FALSE(cell.attrs.blink);
  // Only the cells whose look changed are sent again when the mode goes back.
  video.SetBrightBackgrounds(false);
  const std::string back(renderer.Draw(video, CursorPosition{}, false, STANDARD));
  EXPECT_LE(back.size(), 40u) << back;
  emulator.Feed(back);
  EXPECT_TRUE(SameColor(emulator.CellAt(1, 1).bg, Expected{true, 0xAA0000}));
  EXPECT_TRUE(emulator.CellAt(1, 1).attrs.blink);
}

INSTANTIATE_TEST_SUITE_P(AllModes, ScreenRendererColors,
                         ::testing::Values(ColorCase{ColorMode::TrueColor, "TrueColor"},
                                           ColorCase{ColorMode::Palette256, "Palette256"},
                                           ColorCase{ColorMode::Ansi16, "Ansi16"},
                                           ColorCase{ColorMode::Ansi8, "Ansi8"},
                                           ColorCase{ColorMode::Monochrome, "Monochrome"}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ScreenRenderer, SendsOnlyWhatChanged) {
  VideoBuffer video;
  video.Fill(0x1E);
  Emulator emulator(25, 80);
  ScreenRenderer renderer(ColorMode::TrueColor);
  emulator.Feed(renderer.Draw(video, CursorPosition{}, false, STANDARD));

  EXPECT_EQ(renderer.Draw(video, CursorPosition{}, false, STANDARD), "");

  video.At(12, 40) = Cell{0xDB, 0x1E};
  std::string oneCell(renderer.Draw(video, CursorPosition{}, false, STANDARD));
  EXPECT_LE(oneCell.size(), 12u) << oneCell;  // a cursor move and the glyph
  emulator.Feed(oneCell);
  EXPECT_TRUE(ShowsGlyphs(emulator, video));

  // In another colour: the move, the colours that differ, the glyph.
  video.At(3, 3) = Cell{'q', 0x1C};
  std::string recoloured(renderer.Draw(video, CursorPosition{}, false, STANDARD));
  EXPECT_LE(recoloured.size(), 30u) << recoloured;
  emulator.Feed(recoloured);
  EXPECT_TRUE(ShowsGlyphs(emulator, video));
  EXPECT_EQ(emulator.CellAt(3, 3).fg.rgb.red, 0xFF);
}

TEST(ScreenRenderer, RandomEditsKeepTheTerminalEqualToTheBuffer) {
  std::mt19937 random(20261222);
  for (ColorMode mode : {ColorMode::TrueColor, ColorMode::Palette256, ColorMode::Ansi16,
                         ColorMode::Ansi8, ColorMode::Monochrome}) {
    VideoBuffer video;
    Emulator emulator(30, 100);
    ScreenRenderer renderer(mode);
    for (int round = 0; round < 60; ++round) {
      int edits = static_cast<int>(random() % 40);
      for (int i = 0; i < edits; ++i) {
        int row = static_cast<int>(random() % SCREEN_ROWS) + 1;
        int column = static_cast<int>(random() % SCREEN_COLUMNS) + 1;
        // Runs along a row, as text output makes them.
        int length = static_cast<int>(random() % 6) + 1;
        auto attribute = static_cast<std::uint8_t>(random() % 256);
        for (int c = column; c < column + length && c <= SCREEN_COLUMNS; ++c) {
          video.At(row, c) = Cell{static_cast<std::uint8_t>(random() % 256), attribute};
        }
      }
      if (round % 17 == 5) video.ScrollUp(0x1F);
      if (round % 13 == 7) video.SetBrightBackgrounds(!video.BrightBackgrounds());
      CursorPosition cursor{static_cast<int>(random() % 25) + 1,
                            static_cast<int>(random() % 80) + 1};
      bool visible = random() % 2 == 0;
      std::string bytes(renderer.Draw(video, cursor, visible, TerminalSize{30, 100}));
      ASSERT_TRUE(OnlyOwnControls(bytes));
      emulator.Feed(bytes);
      ASSERT_TRUE(ShowsGlyphs(emulator, video)) << "round " << round;
      ASSERT_TRUE(ShowsAttributes(emulator, video, mode)) << "round " << round;
      ASSERT_EQ(emulator.CursorVisible(), visible);
      if (visible) {
        ASSERT_EQ(emulator.Cursor(), cursor);
      }
    }
  }
}

TEST(ScreenRenderer, InvalidateClearsTheTerminalAndPaintsEverything) {
  VideoBuffer video = EveryByteAndAttribute();
  Emulator emulator(25, 80);
  ScreenRenderer renderer(ColorMode::Ansi16);
  emulator.Feed(renderer.Draw(video, CursorPosition{}, false, STANDARD));
  emulator.Feed("\x1b[H\x1b[2Jstale");  // the terminal lost what it showed
  renderer.Invalidate();
  emulator.Feed(renderer.Draw(video, CursorPosition{}, false, STANDARD));
  EXPECT_TRUE(ShowsGlyphs(emulator, video));
}

TEST(ScreenRenderer, CursorIsHiddenUntilMadeVisibleThenShownWhereTheSystemCursorIs) {
  VideoBuffer video;
  Emulator emulator(25, 80);
  ScreenRenderer renderer(ColorMode::Palette256);
  emulator.Feed(renderer.Draw(video, CursorPosition{5, 14}, false, STANDARD));
  EXPECT_FALSE(emulator.CursorVisible());

  emulator.Feed(renderer.Draw(video, CursorPosition{5, 14}, true, STANDARD));
  EXPECT_TRUE(emulator.CursorVisible());
  EXPECT_EQ(emulator.Cursor(), (CursorPosition{5, 14}));

  // Typing echoes a character and moves the cursor on; the cursor follows.
  video.At(5, 14) = Cell{'x', 0x07};
  std::string echo(renderer.Draw(video, CursorPosition{5, 15}, true, STANDARD));
  EXPECT_LE(echo.size(), 3u) << echo;  // the glyph, where the cursor already is
  emulator.Feed(echo);
  EXPECT_TRUE(emulator.CursorVisible());
  EXPECT_EQ(emulator.Cursor(), (CursorPosition{5, 15}));
  EXPECT_EQ(emulator.GlyphAt(5, 14), U'x');

  // Backspace: a blank goes back where the cursor was, and the cursor goes back to it.
  video.At(5, 14) = Cell{' ', 0x07};
  std::string erase(renderer.Draw(video, CursorPosition{5, 14}, true, STANDARD));
  EXPECT_LE(erase.size(), 8u) << erase;
  emulator.Feed(erase);
  EXPECT_EQ(emulator.GlyphAt(5, 14), U' ');
  EXPECT_EQ(emulator.Cursor(), (CursorPosition{5, 14}));

  emulator.Feed(renderer.Draw(video, CursorPosition{5, 14}, false, STANDARD));
  EXPECT_FALSE(emulator.CursorVisible());
}

TEST(ScreenRenderer, SmallTerminalShowsTheNoticeUntilItIsLargeEnough) {
  VideoBuffer video = EveryByteAndAttribute();
  Emulator emulator(20, 40);
  ScreenRenderer renderer(ColorMode::TrueColor);
  std::string bytes(renderer.Draw(video, CursorPosition{}, true, TerminalSize{20, 40}));
  emulator.Feed(bytes);
  EXPECT_FALSE(emulator.CursorVisible());
  auto trimmed = [&emulator](int row) {
    std::string text = emulator.RowText(row, 40);
    return text.erase(text.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(trimmed(1) + " " + trimmed(2),
            "Please enlarge the terminal to at least 80 x 24 (now 40 x 20)");
  EXPECT_EQ(renderer.Draw(video, CursorPosition{}, true, TerminalSize{20, 40}), "");

  emulator.Resize(25, 80);
  emulator.Feed(renderer.Draw(video, CursorPosition{}, false, STANDARD));
  EXPECT_TRUE(ShowsGlyphs(emulator, video));
}

TEST(ScreenRenderer, NoticeFitsATinyTerminal) {
  Emulator emulator(3, 10);
  ScreenRenderer renderer(ColorMode::Ansi8);
  emulator.Feed(renderer.Draw(VideoBuffer{}, CursorPosition{}, false, TerminalSize{3, 10}));
  EXPECT_EQ(emulator.RowText(1, 10), "Please    ");
  EXPECT_EQ(emulator.RowText(2, 10), "enlarge   ");
  EXPECT_EQ(emulator.RowText(3, 10), "the       ");
}

struct ShortTerminalCase {
  const char* name;
  Cell top;     // row 1, column 10
  Cell bottom;  // row 25, column 10
  int cursorRow;
  bool cursorVisible;
  int firstShown;  // the screen's row on the terminal's first
};

TEST(ScreenRenderer, TwentyFourRowsShowTheRowsThatMatter) {
  const Cell TEXT{'T', 0x07}, NONE{' ', 0x07}, BLANK_ON_BLACK{0xFF, 0x0F}, ON_BLUE{' ', 0x17};
  const ShortTerminalCase CASES[] = {
      {"both rows hold text", TEXT, TEXT, 12, false, 1},
      {"only row 25 holds text", NONE, TEXT, 12, false, 2},
      {"only row 1 holds text", TEXT, NONE, 12, false, 1},
      {"neither holds text", NONE, NONE, 12, false, 1},
      {"row 25 holds a blank on black, which shows nothing", NONE, BLANK_ON_BLACK, 12, false, 1},
      {"row 25 holds a coloured blank", NONE, ON_BLUE, 12, false, 2},
      {"a field typed on row 25", TEXT, TEXT, 25, true, 2},
      {"a field typed on row 25 of an empty screen", NONE, NONE, 25, true, 2},
      {"a field typed on row 1", NONE, TEXT, 1, true, 1},
      {"the hidden cursor on row 25 is no field", TEXT, NONE, 25, false, 1},
      {"a field elsewhere", NONE, TEXT, 12, true, 2},
  };
  for (const ShortTerminalCase& c : CASES) {
    SCOPED_TRACE(c.name);
    VideoBuffer video;
    video.Fill(0x07);
    for (int row = 2; row < SCREEN_ROWS; ++row) {
      video.At(row, 1) = Cell{static_cast<std::uint8_t>('A' + row), 0x07};
    }
    video.At(1, 10) = c.top;
    video.At(SCREEN_ROWS, 10) = c.bottom;
    const CursorPosition cursor{c.cursorRow, 30};
    const TerminalSize size{24, 80};
    EXPECT_EQ(FirstShownRow(video, cursor, c.cursorVisible, size), c.firstShown);
    Emulator emulator(24, 80);
    ScreenRenderer renderer(ColorMode::Ansi16);
    const std::string bytes(renderer.Draw(video, cursor, c.cursorVisible, size));
    EXPECT_TRUE(OnlyOwnControls(bytes));
    emulator.Feed(bytes);
    for (int line = 1; line <= 24; ++line) {
      const int row = line + c.firstShown - 1;
      ASSERT_EQ(emulator.GlyphAt(line, 1), Cp437ToUnicode(video.At(row, 1).character) == 0
                                               ? U' '
                                               : Cp437ToUnicode(video.At(row, 1).character))
          << "terminal row " << line;
      ASSERT_EQ(emulator.GlyphAt(line, 10), Cp437ToUnicode(video.At(row, 10).character))
          << "terminal row " << line;
    }
    if (c.cursorVisible) {
      EXPECT_TRUE(emulator.CursorVisible());
      EXPECT_EQ(emulator.Cursor(), (CursorPosition{c.cursorRow - c.firstShown + 1, 30}));
    }
  }
}

TEST(ScreenRenderer, TwentyFourRowsFollowTheScreenAsItChanges) {
  // Edits, moves from one set of rows to the other and back, and the end; the terminal shows
  // exactly the rows the rule picks at each step.
  VideoBuffer video;
  video.Fill(0x07);
  Emulator emulator(24, 80);
  ScreenRenderer renderer(ColorMode::Palette256);
  const TerminalSize size{24, 80};
  std::mt19937 random(24);
  for (int step = 0; step < 300; ++step) {
    const int row = static_cast<int>(random() % SCREEN_ROWS) + 1;
    const int column = static_cast<int>(random() % SCREEN_COLUMNS) + 1;
    const bool blank = random() % 3 == 0;
    video.At(row, column) =
        Cell{blank ? std::uint8_t{' '} : static_cast<std::uint8_t>('a' + random() % 26), 0x07};
    if (step % 25 == 0) {
      // Empty row 1 or row 25 now and then, so that the rows shown change.
      const int emptied = random() % 2 == 0 ? 1 : SCREEN_ROWS;
      for (int c = 1; c <= SCREEN_COLUMNS; ++c) video.At(emptied, c) = Cell{' ', 0x07};
    }
    const bool visible = random() % 4 == 0;
    const CursorPosition cursor{static_cast<int>(random() % SCREEN_ROWS) + 1, 5};
    emulator.Feed(renderer.Draw(video, cursor, visible, size));
    const int first = FirstShownRow(video, cursor, visible, size);
    for (int line = 1; line <= 24; ++line) {
      for (int c = 1; c <= SCREEN_COLUMNS; ++c) {
        char32_t expected = Cp437ToUnicode(video.At(line + first - 1, c).character);
        ASSERT_EQ(emulator.GlyphAt(line, c), expected == 0 ? U' ' : expected)
            << "step " << step << ", terminal row " << line << ", column " << c;
      }
    }
  }
}

TEST(ScreenRenderer, SizeZeroCountsAsTheStandardScreen) {
  EXPECT_EQ(NormalizeSize(0, 0), STANDARD);
  EXPECT_EQ(NormalizeSize(30, 100), (TerminalSize{30, 100}));
}

struct FinishCase {
  const char* name;
  int contentRow;  // where `content` stands, 0 for nowhere
  Cell content;
  int cursorRow;
  int terminalRows;
  int expectedCursorRow;  // on the emulator after Finish
  bool scrolled;          // the screen moved up one row
};

class ScreenRendererFinish : public ::testing::TestWithParam<FinishCase> {};

TEST_P(ScreenRendererFinish, LeavesTheCursorBelowTheLastScreen) {
  const FinishCase& c = GetParam();
  VideoBuffer video;
  video.At(1, 1) = Cell{'T', 0x07};
  video.At(2, 1) = Cell{'U', 0x07};
  if (c.contentRow > 0) video.At(c.contentRow, 30) = c.content;
  Emulator emulator(c.terminalRows, 80);
  ScreenRenderer renderer(ColorMode::Ansi16);
  CursorPosition cursor{c.cursorRow, 7};
  emulator.Feed(renderer.Draw(video, cursor, false, TerminalSize{c.terminalRows, 80}));
  std::string bytes = renderer.Finish(video, cursor);
  EXPECT_TRUE(OnlyOwnControls(bytes, true));
  emulator.Feed(bytes);
  EXPECT_TRUE(emulator.CursorVisible());
  EXPECT_EQ(emulator.Cursor(), (CursorPosition{c.expectedCursorRow, 1}));
  EXPECT_EQ(emulator.GlyphAt(1, 1), c.scrolled ? U'U' : U'T');
  // The shell's prompt comes in the terminal's own colours.
  emulator.Feed("$");
  VTermScreenCell prompt = emulator.CellAt(c.expectedCursorRow, 1);
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&prompt.fg));
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&prompt.bg));
  EXPECT_FALSE(prompt.attrs.blink);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenRendererFinish,
    ::testing::Values(
        FinishCase{"TextAboveCursor", 4, Cell{'L', 0x07}, 9, 25, 10, false},
        FinishCase{"TextBelowCursor", 12, Cell{'L', 0x07}, 3, 25, 13, false},
        FinishCase{"ColouredBlankCounts", 20, Cell{' ', 0x10}, 3, 25, 21, false},
        FinishCase{"BlankOnBlackIsEmpty", 20, Cell{' ', 0x8F}, 3, 25, 4, false},
        FinishCase{"BottomRowScrolls", 25, Cell{'L', 0x07}, 2, 25, 25, true},
        FinishCase{"CursorOnBottomRowScrolls", 0, Cell{}, 25, 25, 25, true},
        FinishCase{"TallerTerminalNeedsNoScroll", 25, Cell{'L', 0x07}, 2, 30, 26, false},
        FinishCase{"BottomOfTwentyFourRowsScrolls", 24, Cell{'L', 0x07}, 2, 24, 24, true},
        FinishCase{"TwentyFourRowsShowingRowsOneTo24", 20, Cell{'L', 0x07}, 3, 24, 21, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ScreenRendererFinish, BlankRowsBelowTheCursorDoNotCount) {
  VideoBuffer video;
  video.Fill(0x07);
  video.At(25, 80) = Cell{0xFF, 0x0F};  // a blank glyph on black shows nothing
  Emulator emulator(25, 80);
  ScreenRenderer renderer(ColorMode::Ansi8);
  emulator.Feed(renderer.Draw(video, CursorPosition{6, 1}, false, STANDARD));
  emulator.Feed(renderer.Finish(video, CursorPosition{6, 1}));
  EXPECT_EQ(emulator.Cursor(), (CursorPosition{7, 1}));
}

TEST(ScreenRendererFinish, AfterTheNoticeTheCursorGoesBelowIt) {
  Emulator emulator(10, 30);
  ScreenRenderer renderer(ColorMode::Ansi8);
  VideoBuffer video;
  emulator.Feed(renderer.Draw(video, CursorPosition{20, 1}, false, TerminalSize{10, 30}));
  emulator.Feed(renderer.Finish(video, CursorPosition{20, 1}));
  EXPECT_EQ(emulator.Cursor(), (CursorPosition{3, 1}));  // the notice takes two lines
}

// ---------------------------------------------------------------- character sets

// The line-drawing sets of real terminal descriptions.
const LineDrawingSet XTERM_LINES{"``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~", "\x1b(0",
                                 "\x1b(B", ""};
// screen and tmux: shifted in and out, after the set has been made reachable as G1.
const LineDrawingSet SHIFTED_LINES{
    "++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~", "\x0e", "\x0f",
    "\x1b(B\x1b)0"};
// The "ansi" description maps the letters to PC bytes and switches with SGR 11: nothing of
// it may be used by a terminal that takes no byte above 0x7F.
const LineDrawingSet PC_BYTE_LINES{
    "+\x10,\x11-\x18.\x19"
    "0\xdb`\x04"
    "a\xb1q\xc4x\xb3l\xda",
    "\x1b[11m", "\x1b[10m", ""};

struct CharsetCase {
  const char* name;
  Charset charset;
  LineDrawingSet lines;
  bool drawsLines;  // the terminal shows the line glyphs as lines
};

const CharsetCase CHARSET_CASES[] = {
    {"Utf8", Charset::Utf8, {}, true},
    {"AsciiWithXtermLines", Charset::Ascii, XTERM_LINES, true},
    {"AsciiWithShiftedLines", Charset::Ascii, SHIFTED_LINES, true},
    {"AsciiWithoutLines", Charset::Ascii, {}, false},
    {"AsciiWithPcByteLines", Charset::Ascii, PC_BYTE_LINES, false},
    {"Cp437", Charset::Cp437, {}, true},
};

class ScreenRendererCharsets : public ::testing::TestWithParam<CharsetCase> {};

bool SingleLineBox(char32_t glyph) {
  const std::u32string singles = U"─│┌┐└┘├┤┬┴┼";
  return singles.find(glyph) != std::u32string::npos;
}

// What a terminal taking the bytes in the case's charset must show for `byte`.
::testing::AssertionResult ShowsInCharset(const CharsetCase& c, std::uint8_t byte, char32_t shown) {
  char32_t pc = Cp437ToUnicode(byte);
  char32_t ascii = static_cast<unsigned char>(Cp437ToAscii(byte));
  bool ok = false;
  switch (c.charset) {
    case Charset::Utf8:
      ok = shown == pc;
      break;
    case Charset::Cp437:
      // A terminal of eight bits may read 0x80-0x9F as C1 controls: their look-alikes go.
      ok = shown == (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F) ? ascii : pc);
      break;
    case Charset::Ascii:
      if (byte == 0xDB) {
        ok = shown == U' ';  // in reverse video
      } else if (!c.drawsLines || Cp437ToLineDrawing(byte) == '\0') {
        ok = shown == ascii;
      } else if (SingleLineBox(pc)) {
        ok = shown == pc;  // the same line, only from another set
      } else if (pc >= U'\u2550' && pc <= U'\u256C') {
        ok = SingleLineBox(shown);  // a double line as the single one
      } else {
        ok = shown == U'\u2592';  // every shade and half block as the checkerboard
      }
      break;
  }
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "byte " << std::hex << int{byte} << " shows U+" << static_cast<unsigned>(shown);
}

TEST_P(ScreenRendererCharsets, EveryByteIsDrawnWithinTheCharset) {
  const CharsetCase& c = GetParam();
  VideoBuffer video = EveryByteAndAttribute();
  ScreenRenderer renderer(ColorMode::Ansi16, c.charset, c.lines);
  std::string bytes(renderer.Draw(video, CursorPosition{}, false, STANDARD));
  for (char ch : bytes) {
    auto b = static_cast<std::uint8_t>(ch);
    if (c.charset == Charset::Ascii) {
      ASSERT_LT(b, 0x80) << "a byte above ASCII";
    }
    if (c.charset == Charset::Cp437) {
      ASSERT_FALSE(b >= 0x80 && b <= 0x9F) << "a byte an 8-bit terminal reads as C1: " << int{b};
    }
    bool shift = c.lines.enter == "\x0e" && (b == 0x0E || b == 0x0F);
    if (b != 0x1B && !shift) {
      ASSERT_TRUE(b >= 0x20 && b != 0x7F) << "control byte " << int{b};
    }
  }
  Emulator emulator(25, 80, c.charset == Charset::Cp437);
  emulator.Feed(bytes);
  for (int i = 0; i < 256; ++i) {
    ASSERT_TRUE(ShowsInCharset(c, video.At(i / 80 + 1, i % 80 + 1).character,
                               emulator.GlyphAt(i / 80 + 1, i % 80 + 1)));
  }
  // The terminal is left in its own set, so the shell's prompt reads.
  emulator.Feed(renderer.Finish(video, CursorPosition{}) + "q");
  EXPECT_EQ(emulator.GlyphAt(SCREEN_ROWS, 1), U'q');
}

TEST_P(ScreenRendererCharsets, RandomEditsShowWhatAWholePaintShows) {
  const CharsetCase& c = GetParam();
  // What each byte looks like on this terminal, from one paint of all of them.
  VideoBuffer all = EveryByteAndAttribute();
  std::array<char32_t, 256> looks{};
  {
    Emulator emulator(25, 80, c.charset == Charset::Cp437);
    ScreenRenderer renderer(ColorMode::Ansi8, c.charset, c.lines);
    emulator.Feed(renderer.Draw(all, CursorPosition{}, false, STANDARD));
    for (int i = 0; i < 256; ++i)
      looks[static_cast<std::size_t>(i)] = emulator.GlyphAt(i / 80 + 1, i % 80 + 1);
  }
  std::mt19937 random(437);
  VideoBuffer video;
  Emulator emulator(25, 80, c.charset == Charset::Cp437);
  ScreenRenderer renderer(ColorMode::Ansi8, c.charset, c.lines);
  for (int round = 0; round < 40; ++round) {
    for (int i = 0; i < 30; ++i) {
      int row = static_cast<int>(random() % SCREEN_ROWS) + 1;
      int column = static_cast<int>(random() % SCREEN_COLUMNS) + 1;
      // Line glyphs and letters side by side, so the set is switched in and out mid-row.
      auto byte =
          static_cast<std::uint8_t>(random() % 2 == 0 ? 0xB0 + random() % 0x30 : random() % 256);
      video.At(row, column) = Cell{byte, static_cast<std::uint8_t>(random() % 256)};
    }
    if (round % 9 == 4) renderer.Invalidate();
    emulator.Feed(renderer.Draw(video, CursorPosition{}, false, STANDARD));
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
      for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
        ASSERT_EQ(emulator.GlyphAt(row, column), looks[video.At(row, column).character])
            << "round " << round << " cell " << row << "," << column;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Charsets, ScreenRendererCharsets, ::testing::ValuesIn(CHARSET_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

struct ChoiceCase {
  const char* setting;
  const char* codeset;
  Charset charset;
  bool fromLocale;
  bool valid;
};

TEST(ChooseCharset, TheSettingOverridesTheLocale) {
  const ChoiceCase CASES[] = {
      {nullptr, "UTF-8", Charset::Utf8, false, true},
      {nullptr, "utf8", Charset::Utf8, false, true},
      {nullptr, "UTF_8", Charset::Utf8, false, true},
      {nullptr, "ANSI_X3.4-1968", Charset::Ascii, true, true},
      {nullptr, "ISO-8859-1", Charset::Ascii, true, true},
      {nullptr, nullptr, Charset::Ascii, true, true},
      {"", "ISO-8859-15", Charset::Ascii, true, true},  // empty counts as unset
      {"utf-8", "ANSI_X3.4-1968", Charset::Utf8, false, true},
      {"UTF8", nullptr, Charset::Utf8, false, true},
      {"ascii", "UTF-8", Charset::Ascii, false, true},
      {"cp437", "ANSI_X3.4-1968", Charset::Cp437, false, true},
      {"CP437", "UTF-8", Charset::Cp437, false, true},
      {"latin1", "UTF-8", Charset::Utf8, false, false},
  };
  for (const ChoiceCase& c : CASES) {
    CharsetChoice choice = ChooseCharset(c.setting, c.codeset);
    SCOPED_TRACE(std::string(c.setting ? c.setting : "-") + " " + (c.codeset ? c.codeset : "-"));
    EXPECT_EQ(choice.valid, c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(choice.charset, c.charset);
    EXPECT_EQ(choice.fromLocale, c.fromLocale);
  }
}

TEST(SaysUtf8, OneRuleForEverySpellingOfACharacterSetOrALocale) {
  const std::pair<const char*, bool> CASES[] = {
      {"UTF-8", true},
      {"utf8", true},
      {"UTF_8", true},
      {"Utf_8", true},
      {"en_US.UTF-8", true},
      {"de_DE.utf8@euro", true},
      {"xx_XX.UTF_8", true},
      {"C", false},
      {"ISO-8859-1", false},
      {"ANSI_X3.4-1968", false},
      {"en_US.ISO-8859-15", false},
      {"", false},
  };
  for (const auto& [name, utf8] : CASES) EXPECT_EQ(SaysUtf8(name), utf8) << name;
}

// ---------------------------------------------------------------- whole clears

struct ClearCase {
  const char* name;
  void (*clear)(VideoBuffer& video);
};

class ScreenRendererWholeClear : public ::testing::TestWithParam<ClearCase> {};

TEST_P(ScreenRendererWholeClear, TheNextScreenIsDrawnWholeOnAClearedTerminal) {
  VideoBuffer video = EveryByteAndAttribute();
  const VideoBuffer before = video;
  Emulator emulator(25, 80);
  ScreenRenderer renderer(ColorMode::Palette256);
  emulator.Feed(renderer.Draw(video, CursorPosition{}, false, STANDARD));
  // Remains of old glyphs on the terminal, which a difference would never touch.
  emulator.Feed("\x1b[7;9HREMAINS");

  auto drawAgain = [&video, &before] {
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
      for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
        video.At(row, column) = before.At(row, column);
      }
    }
  };
  GetParam().clear(video);
  drawAgain();  // the screen drawn again after the clear, with one cell new
  video.At(25, 80) = Cell{'N', 0x1E};
  std::string bytes(renderer.Draw(video, CursorPosition{}, false, STANDARD));
  EXPECT_NE(bytes.find("\x1b[2J"), std::string::npos);
  emulator.Feed(bytes);
  EXPECT_TRUE(ShowsGlyphs(emulator, video));

  // Drawn again just as it is shown, it redraws no cell and costs nothing.
  const VideoBuffer shown = video;
  GetParam().clear(video);
  for (int row = 1; row <= SCREEN_ROWS; ++row) {
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
      video.At(row, column) = shown.At(row, column);
    }
  }
  EXPECT_EQ(renderer.Draw(video, CursorPosition{}, false, STANDARD), "");

  // A row cleared in part is no clear of the whole: only the difference goes out.
  video.FillRow(3, 1, 0x07);
  drawAgain();
  video.At(25, 80) = Cell{'N', 0x1E};
  EXPECT_EQ(renderer.Draw(video, CursorPosition{}, false, STANDARD), "");
}

INSTANTIATE_TEST_SUITE_P(
    Clears, ScreenRendererWholeClear,
    ::testing::Values(ClearCase{"ClearScreen", [](VideoBuffer& v) { v.Fill(0x07); }},
                      ClearCase{"ConsoleEraseDisplay",
                                [](VideoBuffer& v) {
                                  AnsiConsole console;
                                  CursorPosition cursor;
                                  const std::uint8_t erase[] = {0x1B, '[', '2', 'J'};
                                  console.Write(erase, v, cursor);
                                }}),
    [](const auto& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------- the end while hidden

TEST(ScreenRendererFinish, TheRowsTheNoticeHidIsTextAfterTheEnd) {
  VideoBuffer video;
  video.Fill(0x1F);
  const std::string error = "Error 76 at pgm-ctr: 65557";
  for (std::size_t i = 0; i < error.size(); ++i) {
    video.At(12, static_cast<int>(i) + 3) = Cell{static_cast<std::uint8_t>(error[i]), 0x4F};
  }
  for (int column = 1; column <= 20; ++column) video.At(14, column) = Cell{0xCD, 0x1E};

  for (const CharsetCase& c : CHARSET_CASES) {
    SCOPED_TRACE(c.name);
    ScreenRenderer renderer(ColorMode::TrueColor, c.charset, c.lines);
    EXPECT_EQ(renderer.HiddenScreenText(video), "");  // nothing was hidden yet
    Emulator emulator(20, 40, c.charset == Charset::Cp437);
    emulator.Feed(renderer.Draw(video, CursorPosition{12, 3}, false, TerminalSize{20, 40}));
    emulator.Feed(renderer.Finish(video, CursorPosition{12, 3}));
    std::string text = renderer.HiddenScreenText(video);
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << "plain text only";
    EXPECT_TRUE(OnlyOwnControls(text, true));
    emulator.Feed(text);
    // Below the notice's two lines: the error line, then the double line.
    EXPECT_EQ(emulator.RowText(3, 40), "  " + error + std::string(40 - 2 - error.size(), ' '));
    char32_t line = emulator.GlyphAt(4, 1);
    EXPECT_TRUE(line == Cp437ToUnicode(0xCD) || line == U'=') << static_cast<unsigned>(line);
    EXPECT_EQ(emulator.Cursor(), (CursorPosition{5, 1}));
  }
}

struct NearestCase {
  int pcColor;
  int index;
};

TEST(Nearest256, VgaColoursMapToTheirClosestCubeOrGreyEntries) {
  constexpr NearestCase CASES[] = {
      {0, 16},  {1, 19}, {2, 34},  {3, 37},  {4, 124},  {5, 127},  {6, 130},  {7, 248},
      {8, 240}, {9, 63}, {10, 83}, {11, 87}, {12, 203}, {13, 207}, {14, 227}, {15, 231},
  };
  for (const NearestCase& c : CASES) {
    EXPECT_EQ(Nearest256(VGA_PALETTE[c.pcColor]), c.index) << "PC colour " << c.pcColor;
  }
  EXPECT_EQ(Nearest256(0x080808), 232);  // the darkest grey of the ramp is exact
}

struct ModeCase {
  int colors;
  const char* colorTerm;
  const char* noColor;
  ColorMode mode;
};

TEST(ChooseColorMode, FollowsWhatTheTerminalAnnounces) {
  const ModeCase CASES[] = {
      {256, "truecolor", nullptr, ColorMode::TrueColor},
      {8, "24bit", nullptr, ColorMode::TrueColor},
      {256, "yes", nullptr, ColorMode::Palette256},
      {256, nullptr, nullptr, ColorMode::Palette256},
      {88, nullptr, nullptr, ColorMode::Ansi16},
      {16, nullptr, nullptr, ColorMode::Ansi16},
      {8, nullptr, nullptr, ColorMode::Ansi8},
      {2, nullptr, nullptr, ColorMode::Monochrome},
      {-1, nullptr, nullptr, ColorMode::Monochrome},
      {256, "truecolor", "1", ColorMode::Monochrome},
      {256, nullptr, "", ColorMode::Palette256},  // an empty NO_COLOR does not count
  };
  for (const ModeCase& c : CASES) {
    EXPECT_EQ(ChooseColorMode(c.colors, c.colorTerm, c.noColor), c.mode)
        << c.colors << " " << (c.colorTerm ? c.colorTerm : "-") << " "
        << (c.noColor ? c.noColor : "-");
  }
}

}  // namespace
}  // namespace grivelholm::platform::host
