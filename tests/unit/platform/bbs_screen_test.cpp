// The screen renderer for a BBS caller's terminal: such terminals wrap as soon as the last
// column is written, draw the code page's control glyphs, and know the 16 colours in the
// forms of the PC's ANSI driver.
#include <gtest/gtest.h>
#include <vterm.h>

#include <array>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/host/terminal_screen.h"
#include "platform/machine.h"

namespace grivelholm::platform::host {
namespace {

constexpr TerminalSize STANDARD{25, 80};

bool DrawnControl(std::uint8_t byte) {
  return (byte >= 0x01 && byte <= 0x06) || (byte >= 0x0E && byte <= 0x1A) ||
         (byte >= 0x1C && byte <= 0x1F);
}

// A terminal of the BBS kind, as far as placing glyphs goes: code page 437 bytes, the
// control glyphs drawn, and the wrap made at once when the last column is written (no
// pending wrap), scrolling at the bottom right; DECAWM turns that off. It knows the
// sequences the renderer sends for placing (CUP, CUU, CUD, CUF, CUB, ICH, ED, the private
// modes) and takes SGR without looking at it.
class ImmediateWrapTerminal {
 public:
  ImmediateWrapTerminal() { Clear(); }

  void Feed(std::string_view bytes) {
    for (char c : bytes) Step(static_cast<std::uint8_t>(c));
  }
  std::uint8_t At(int row, int column) const {
    return cells_[static_cast<std::size_t>((row - 1) * 80 + column - 1)];
  }
  bool Autowrap() const { return autowrap_; }
  int Scrolls() const { return scrolls_; }

 private:
  void Clear() { cells_.fill(' '); }
  void Put(std::uint8_t byte) {
    cells_[static_cast<std::size_t>((row_ - 1) * 80 + column_ - 1)] = byte;
    if (column_ < 80) {
      ++column_;
    } else if (autowrap_) {
      column_ = 1;
      LineFeed();
    }
  }
  void LineFeed() {
    if (row_ < 25) {
      ++row_;
      return;
    }
    ++scrolls_;
    std::copy(cells_.begin() + 80, cells_.end(), cells_.begin());
    std::fill(cells_.end() - 80, cells_.end(), ' ');
  }
  int Parameter(std::size_t index, int otherwise) const {
    std::size_t at = 0;
    for (std::size_t i = 0; i < index; ++i) {
      at = params_.find(';', at);
      if (at == std::string::npos) return otherwise;
      ++at;
    }
    const int value = std::atoi(params_.c_str() + at);
    return value == 0 ? otherwise : value;
  }
  void Step(std::uint8_t byte) {
    if (state_ == 1) {
      state_ = byte == '[' ? 2 : 0;
      params_.clear();
      return;
    }
    if (state_ == 2) {
      if (byte >= 0x40 && byte <= 0x7E) {
        state_ = 0;
        Act(static_cast<char>(byte));
      } else {
        params_ += static_cast<char>(byte);
      }
      return;
    }
    switch (byte) {
      case 0x1B:
        state_ = 1;
        return;
      case '\r':
        column_ = 1;
        return;
      case '\n':
        LineFeed();
        return;
      case 0x00:
      case 0x07:
        return;
      case 0x08:
        if (column_ > 1) --column_;
        return;
      case 0x09:
      case 0x0B:
      case 0x0C:
        ADD_FAILURE() << "the terminal acted on byte " << int{byte};
        return;
      default:
        Put(byte);
    }
  }
  void Act(char final) {
    switch (final) {
      case 'H':
        row_ = std::clamp(Parameter(0, 1), 1, 25);
        column_ = std::clamp(Parameter(1, 1), 1, 80);
        break;
      case 'A':
        row_ = std::max(1, row_ - Parameter(0, 1));
        break;
      case 'B':
        row_ = std::min(25, row_ + Parameter(0, 1));
        break;
      case 'C':
        column_ = std::min(80, column_ + Parameter(0, 1));
        break;
      case '@': {
        // The cells from the cursor on move right; the last of the row is lost.
        auto rowStart = cells_.begin() + (row_ - 1) * 80;
        const int count = std::min(Parameter(0, 1), 81 - column_);
        std::copy_backward(rowStart + column_ - 1, rowStart + 80 - count, rowStart + 80);
        std::fill(rowStart + column_ - 1, rowStart + column_ - 1 + count, ' ');
        break;
      }
      case 'D':
        column_ = std::max(1, column_ - Parameter(0, 1));
        break;
      case 'J':
        if (params_ == "2") Clear();
        break;
      case 'h':
      case 'l':
        if (params_ == "?7") autowrap_ = final == 'h';
        break;
      default:
        break;
    }
  }

  std::array<std::uint8_t, 25 * 80> cells_{};
  int row_ = 1;
  int column_ = 1;
  bool autowrap_ = true;
  int scrolls_ = 0;
  int state_ = 0;  // 0 text, 1 after ESC, 2 in a control sequence
  std::string params_;
};

// What the terminal must show for a cell's byte: its own glyph, or the look-alike where the
// byte is one a terminal acts on. A blank may be the clear's own.
std::uint8_t ExpectedGlyph(std::uint8_t byte) {
  if (byte == 0x00 || byte == 0xFF) return ' ';
  if ((byte < 0x20 && !DrawnControl(byte)) || byte == 0x7F) {
    return static_cast<std::uint8_t>(Cp437ToAscii(byte));
  }
  return byte;
}

::testing::AssertionResult ShowsBuffer(const ImmediateWrapTerminal& terminal,
                                       const VideoBuffer& video) {
  if (terminal.Scrolls() != 0) {
    return ::testing::AssertionFailure() << "the terminal scrolled " << terminal.Scrolls();
  }
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const std::uint8_t want = ExpectedGlyph(video.At(row, column).character);
      const std::uint8_t shown = terminal.At(row, column) == 0xFF ? ' ' : terminal.At(row, column);
      if (shown != want) {
        return ::testing::AssertionFailure()
               << "cell " << row << "," << column << " shows " << int{terminal.At(row, column)}
               << " instead of " << int{want};
      }
    }
  }
  return ::testing::AssertionSuccess();
}

VideoBuffer EveryByte() {
  VideoBuffer video;
  for (int i = 0; i < 25 * 80; ++i) {
    video.At(i / 80 + 1, i % 80 + 1) =
        Cell{static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>((i * 7) % 256)};
  }
  return video;
}

ScreenRenderer BbsRenderer(Charset charset = Charset::Cp437) {
  return ScreenRenderer(ColorMode::Bbs, charset, {}, {.bbsTerminal = true});
}

bool TouchesAutowrap(const std::string& bytes) {
  return bytes.find("\x1b[?7") != std::string::npos || bytes.find("\x1b[=7") != std::string::npos;
}

// Autowrap stays on: some BBS terminals ignore the sequence that would turn it back on.
TEST(BbsTerminal, AWholeScreenAndItsLastCellNeverScrollATerminalThatWrapsAtOnce) {
  VideoBuffer video = EveryByte();
  ScreenRenderer renderer = BbsRenderer();
  ImmediateWrapTerminal terminal;
  std::string sent(renderer.Draw(video, CursorPosition{}, false, STANDARD));
  terminal.Feed(sent);
  EXPECT_TRUE(ShowsBuffer(terminal, video));

  // Cells changed one by one, the last column of every row and the bottom right among them.
  std::mt19937 random(18);
  for (int step = 0; step < 400; ++step) {
    const int row = step % 50 == 0 ? 25 : static_cast<int>(random() % 25) + 1;
    const int column = step % 3 == 0 ? 80 : static_cast<int>(random() % 80) + 1;
    video.At(row, column) = Cell{static_cast<std::uint8_t>(random()), 0x1F};
    const std::string edit(
        renderer.Draw(video, CursorPosition{row, column}, step % 2 == 0, STANDARD));
    terminal.Feed(edit);
    sent += edit;
  }
  EXPECT_TRUE(ShowsBuffer(terminal, video));

  // A repaint after a resize or a stop starts from a terminal in an unknown state.
  terminal.Feed("\x1b[12;40Hstale");
  renderer.Invalidate();
  const std::string again(renderer.Draw(video, CursorPosition{}, false, STANDARD));
  terminal.Feed(again);
  EXPECT_TRUE(ShowsBuffer(terminal, video));
  sent += again + renderer.Finish(video, CursorPosition{25, 1});
  EXPECT_FALSE(TouchesAutowrap(sent));
  EXPECT_TRUE(terminal.Autowrap());
}

// The bottom right cell alone, in each of the screen's row counts on the terminal: the last
// row is the terminal's, whichever of the screen's rows it shows.
TEST(BbsTerminal, TheBottomRightCellIsWrittenWithoutAWrap) {
  for (int rows : {25, 24}) {
    SCOPED_TRACE(rows);
    VideoBuffer video;
    video.At(25, 79) = Cell{'y', 0x1E};
    video.At(25, 80) = Cell{'z', 0x4F};
    ScreenRenderer renderer = BbsRenderer();
    ImmediateWrapTerminal terminal;
    terminal.Feed(renderer.Draw(video, CursorPosition{}, false, TerminalSize{rows, 80}));
    EXPECT_EQ(terminal.Scrolls(), 0);
    const int last = rows;  // the terminal row that shows the screen's row 25
    EXPECT_EQ(terminal.At(last, 79), 'y');
    EXPECT_EQ(terminal.At(last, 80), 'z');
    // Changed alone, and its neighbour alone.
    video.At(25, 80) = Cell{'Z', 0x4F};
    terminal.Feed(renderer.Draw(video, CursorPosition{}, false, TerminalSize{rows, 80}));
    video.At(25, 79) = Cell{'Y', 0x1E};
    terminal.Feed(renderer.Draw(video, CursorPosition{}, false, TerminalSize{rows, 80}));
    EXPECT_EQ(terminal.Scrolls(), 0);
    EXPECT_EQ(terminal.At(last, 79), 'Y');
    EXPECT_EQ(terminal.At(last, 80), 'Z');
  }
}

TEST(BbsTerminal, EveryEndLeavesAutowrapAsItWasAndTheIceModeBlinking) {
  VideoBuffer video = EveryByte();
  ScreenRenderer renderer = BbsRenderer();
  const std::string drawn(renderer.Draw(video, CursorPosition{}, false, STANDARD));
  const std::string finish = renderer.Finish(video, CursorPosition{25, 1});
  EXPECT_FALSE(TouchesAutowrap(drawn + finish + renderer.ModesRestored()));
  // The iCE mode goes back to blink.
  EXPECT_NE(finish.find("\x1b[?33l"), std::string::npos);
  EXPECT_EQ(renderer.ModesRestored(), "\x1b[?33l");
  // A terminal of another kind is left its modes.
  ScreenRenderer local(ColorMode::Ansi16, Charset::Utf8);
  EXPECT_EQ(local.ModesRestored(), "");
  EXPECT_EQ(local.Draw(video, CursorPosition{}, false, STANDARD).find("\x1b[?7"),
            std::string::npos);
}

// Its lines stop short of the last column, so that the last of them cannot scroll.
TEST(BbsTerminal, TheNoticeOfATooSmallTerminalNeverReachesTheLastColumn) {
  for (int columns : {40, 20, 7}) {
    SCOPED_TRACE(columns);
    VideoBuffer video;
    ScreenRenderer renderer = BbsRenderer();
    const std::string notice(
        renderer.Draw(video, CursorPosition{}, false, TerminalSize{10, columns}));
    EXPECT_FALSE(TouchesAutowrap(notice));
    std::size_t run = 0;
    for (std::size_t at = 0; at < notice.size(); ++at) {
      if (notice[at] == '\x1b') {
        run = 0;
        while (at < notice.size() &&
               !(notice[at] >= 0x40 && notice[at] <= 0x7E && notice[at] != '[')) {
          ++at;
        }
        continue;
      }
      ++run;
      EXPECT_LT(run, static_cast<std::size_t>(columns)) << notice;
    }
  }
}

// With code page 437 the control glyphs go out as their bytes; with ASCII, or for a terminal
// of another kind, as their look-alikes; the bytes terminals act on never as themselves.
TEST(BbsTerminal, ControlGlyphsGoAsTheirBytesOnlyWhereTheTerminalDrawsThem) {
  VideoBuffer video = EveryByte();
  struct Case {
    const char* what;
    ScreenRenderer renderer;
    bool controlGlyphs;
  };
  Case cases[] = {
      {"BBS, CP437", BbsRenderer(), true},
      {"BBS, ASCII", BbsRenderer(Charset::Ascii), false},
      {"local, CP437", ScreenRenderer(ColorMode::Ansi16, Charset::Cp437), false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes(c.renderer.Draw(video, CursorPosition{}, false, STANDARD));
    std::array<bool, 32> seen{};
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      auto byte = static_cast<std::uint8_t>(bytes[at]);
      if (byte == 0x1B) {
        // Our own sequences: CSI, parameters, one final byte.
        ASSERT_LT(at + 1, bytes.size());
        ASSERT_EQ(bytes[at + 1], '[') << "at " << at;
        at += 2;
        while (at < bytes.size() && !(bytes[at] >= 0x40 && bytes[at] <= 0x7E)) ++at;
        continue;
      }
      ASSERT_NE(byte, 0x7F);
      if (byte < 0x20) seen[byte] = true;
    }
    for (std::uint8_t byte = 0; byte < 0x20; ++byte) {
      EXPECT_EQ(seen[byte], c.controlGlyphs && DrawnControl(byte)) << "byte " << int{byte};
    }
  }
}

// The colours as libvterm reads the renderer's sequences, which it takes as the BBS
// terminals do: bold for a bright foreground, 5 for bit 7, and a bright background shown
// bright (100-107 here; the iCE mode on the terminals of the art scene).
TEST(BbsTerminal, TheSixteenColoursAndBlinkInTheFormsBbsTerminalsDraw) {
  VideoBuffer video;
  for (int i = 0; i < 256; ++i) {
    video.At(i / 80 + 1, i % 80 + 1) = Cell{'A', static_cast<std::uint8_t>(i)};
  }
  constexpr int ANSI_OF_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (bool bright : {false, true}) {
    SCOPED_TRACE(bright ? "bright backgrounds" : "blink");
    video.SetBrightBackgrounds(bright);
    ScreenRenderer renderer(ColorMode::Bbs, Charset::Cp437, {}, {.bbsTerminal = true});
    const std::string bytes(renderer.Draw(video, CursorPosition{}, false, STANDARD));
    EXPECT_NE(bytes.find(bright ? "\x1b[?33h" : "\x1b[?33l"), std::string::npos);
    // Nothing but plain SGR: no 256-colour or 24-bit forms, which older BBS terminals take
    // as blink.
    EXPECT_EQ(bytes.find("38;"), std::string::npos);
    EXPECT_EQ(bytes.find("48;"), std::string::npos);
    std::unique_ptr<VTerm, void (*)(VTerm*)> vterm(vterm_new(25, 80), vterm_free);
    VTermScreen* screen = vterm_obtain_screen(vterm.get());
    vterm_screen_reset(screen, 1);
    vterm_input_write(vterm.get(), bytes.data(), bytes.size());
    for (int i = 0; i < 256; ++i) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{i / 80, i % 80}, &cell);
      const int fg = i & 0x0F;
      const int bg = (i >> 4) & (bright ? 0x0F : 0x07);
      SCOPED_TRACE(i);
      // A BBS terminal's own colours, which a reset gives, are grey on black.
      ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.fg) || VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
      ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.bg) || VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
      const int shownFg = VTERM_COLOR_IS_INDEXED(&cell.fg) ? cell.fg.indexed.idx : 7;
      const int shownBg = VTERM_COLOR_IS_INDEXED(&cell.bg) ? cell.bg.indexed.idx : 0;
      EXPECT_EQ(shownFg, ANSI_OF_PC[fg & 7]);
      EXPECT_EQ(cell.attrs.bold != 0, fg >= 8);
      EXPECT_EQ(shownBg, (bg >= 8 ? 8 : 0) + ANSI_OF_PC[bg & 7]);
      EXPECT_EQ(cell.attrs.blink != 0, (i & 0x80) != 0);
    }
  }
}

// What a whole paint sends after its clear and its modes, cell by cell.
std::string PaintAfterClear(ScreenRenderer& renderer, const VideoBuffer& video) {
  const std::string bytes(renderer.Draw(video, CursorPosition{}, false, STANDARD));
  const std::string_view hidden = "\x1b[?25l";
  const std::size_t at = bytes.find(hidden);
  return at == std::string::npos ? bytes : bytes.substr(at + hidden.size());
}

// After the clear, a caller is sent only the cells that differ from it, reached by the
// shortest move, and no colour change that no one could see.
TEST(BbsTerminal, AWholePaintSendsOnlyWhatTheClearDidNotLeaveByTheShortestWay) {
  struct Placed {
    int row;
    int column;
    Cell cell;
  };
  struct Case {
    const char* what;
    std::vector<Placed> cells;
    std::string sent;
  };
  const Case cases[] = {
      {"blanks on black are left out", {{1, 1, {'A', 0x07}}, {1, 10, {'B', 0x07}}}, "A\x1b[8CB"},
      {"one blank written rather than stepped over",
       {{1, 1, {'A', 0x07}}, {1, 3, {'B', 0x07}}},
       "A B"},
      {"the next row by a line end", {{1, 1, {'A', 0x07}}, {2, 1, {'B', 0x07}}}, "A\r\nB"},
      {"the next row further in",
       {{10, 1, {'A', 0x07}}, {11, 6, {'B', 0x07}}},
       "\x1b[9BA\r\n\x1b[5CB"},
      {"rows further down by the absolute move",
       {{1, 1, {'A', 0x07}}, {9, 5, {'B', 0x07}}},
       "A\x1b[9;5HB"},
      {"the same column further down",
       {{3, 5, {'A', 0x07}}, {5, 6, {'B', 0x07}}},
       "\x1b[3;5HA\x1b[2BB"},
      {"a blank's foreground changes no colour",
       {{1, 1, {'A', 0x1E}}, {1, 2, {' ', 0x12}}, {1, 3, {'B', 0x1E}}},
       "\x1b[33;44;1mA B"},
      {"a blank on a colour is sent", {{1, 1, {' ', 0x47}}}, "\x1b[41m "},
      {"a blank on black in another foreground is not",
       {{1, 1, {' ', 0x0E}}, {1, 2, {0xFF, 0x02}}, {1, 3, {0x00, 0x0C}}, {2, 1, {'C', 0x07}}},
       "\r\nC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VideoBuffer video;
    for (const Placed& p : c.cells) video.At(p.row, p.column) = p.cell;
    ScreenRenderer renderer = BbsRenderer();
    EXPECT_EQ(PaintAfterClear(renderer, video), c.sent);
  }
}

// A caller who asked for ASCII with an ANSI terminal gets the full block as a blank in
// reverse video: a run of blocks is one change, whatever background the blocks had.
TEST(BbsTerminal, ARunOfFullBlocksInAsciiTakesOneReverseVideoChange) {
  VideoBuffer video;
  const std::uint8_t attributes[] = {0x0C, 0x1C, 0x2C, 0x4C, 0x0C};
  for (int column = 1; column <= 5; ++column) {
    video.At(1, column) = Cell{0xDB, attributes[column - 1]};
  }
  ScreenRenderer renderer = BbsRenderer(Charset::Ascii);
  EXPECT_EQ(PaintAfterClear(renderer, video), "\x1b[31;1;7m     ");
}

bool OnlyMoves(const std::string& bytes, std::string* wrong) {
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (static_cast<unsigned char>(bytes[at]) >= 0x80) {
      *wrong = "a byte above ASCII";
      return false;
    }
    if (bytes[at] != '\x1b') continue;
    std::size_t end = at + 1;
    if (end < bytes.size() && bytes[end] == '[') {
      ++end;
      while (end < bytes.size() &&
             ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) {
        ++end;
      }
      if (end < bytes.size() && std::string_view("HJABCD@").find(bytes[end]) != std::string::npos) {
        at = end;
        continue;
      }
    }
    *wrong = bytes.substr(at, end - at + 1);
    return false;
  }
  return true;
}

// A caller whose terminal knows no ANSI: every glyph as its 7-bit look-alike (the full
// block as '#'), and nothing but the clear and the cursor moves, through whole paints,
// edits with the cursor shown and hidden, and the end.
TEST(AsciiCaller, EveryGlyphIsItsLookAlikeAndOnlyTheClearAndTheMovesAreSent) {
  VideoBuffer video = EveryByte();
  ScreenRenderer renderer(ColorMode::Plain, Charset::Ascii, {}, {.bbsTerminal = true});
  ImmediateWrapTerminal terminal;
  std::string sent(renderer.Draw(video, CursorPosition{}, false, STANDARD));
  terminal.Feed(sent);
  std::mt19937 random(25);
  for (int step = 0; step < 200; ++step) {
    const int row = step % 40 == 0 ? 25 : static_cast<int>(random() % 25) + 1;
    const int column = step % 3 == 0 ? 80 : static_cast<int>(random() % 80) + 1;
    video.At(row, column) =
        Cell{static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())};
    video.SetBrightBackgrounds(step % 50 > 25);
    const std::string edit(
        renderer.Draw(video, CursorPosition{row, column}, step % 2 == 0, STANDARD));
    terminal.Feed(edit);
    sent += edit;
  }
  sent += renderer.Finish(video, CursorPosition{25, 1}) + renderer.ModesRestored();
  EXPECT_EQ(terminal.Scrolls(), 0);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const std::uint8_t byte = video.At(row, column).character;
      ASSERT_EQ(terminal.At(row, column), static_cast<std::uint8_t>(Cp437ToAscii(byte)))
          << row << "," << column << " for byte " << int{byte};
    }
  }
  std::string wrong;
  EXPECT_TRUE(OnlyMoves(sent, &wrong)) << wrong;
  // The box and block glyphs as the plain characters that draw their shapes.
  EXPECT_EQ(Cp437ToAscii(0xDA), '+');
  EXPECT_EQ(Cp437ToAscii(0xC4), '-');
  EXPECT_EQ(Cp437ToAscii(0xB3), '|');
  EXPECT_EQ(Cp437ToAscii(0xDB), '#');
}

}  // namespace
}  // namespace grivelholm::platform::host
