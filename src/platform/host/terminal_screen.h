// The screen renderer: turns the 80 x 25 video buffer into the bytes that make a terminal show
// it. It keeps a shadow of what the terminal shows and sends only what changed, so it is a
// pure object (buffer and cursor in, bytes out) that tests and fuzzers can drive directly.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/terminal_charset.h"
#include "platform/host/terminal_size.h"
#include "platform/host/terminal_styles.h"
#include "platform/machine.h"

namespace grivelholm::platform::host {

// The terminal's line-drawing set as terminfo describes it (acsc, smacs, rmacs, enacs).
// Empty strings where the terminal has none.
struct LineDrawingSet {
  std::string pairs;   // each VT100 letter followed by the terminal's character for it
  std::string enter;   // switches to the set
  std::string leave;   // switches back
  std::string enable;  // makes the set reachable, sent once before the first use
};

// What else the renderer knows of the terminal.
struct TerminalTraits {
  // The terminal has a dim (half-bright) attribute, terminfo's "dim".
  bool dim = false;
  // The terminal is a BBS caller's, which wraps as soon as the last column is written, shows
  // light grey on black after a reset and may draw the code page's control glyphs. Its
  // bottom right cell is written one to the left and a blank inserted before it, so that
  // the terminal never scrolls and its autowrap is never touched; a paint leaves out the
  // blanks the clear left black, changes no colour for what no one can see (a blank's
  // foreground), and reaches rows with line ends where they are shorter. Bit 7's meaning is
  // told with the iCE mode (CSI ? 33 h / l), and with Cp437 the glyphs of 0x01-0x06,
  // 0x0E-0x1A and 0x1C-0x1F go as their bytes (and 0x80-0x9F as themselves, which only
  // a terminal of another kind could take for C1 controls).
  bool bbsTerminal = false;
};

class ScreenRenderer {
 public:
  explicit ScreenRenderer(ColorMode mode, Charset charset = Charset::Utf8,
                          const LineDrawingSet& lines = {}, TerminalTraits traits = {});

  // The line-drawing set as the renderer sends it: padding removed, empty when unused.
  const LineDrawingSet& LineDrawing() const { return lines_; }

  // The terminal shows something unknown (start, resize, back from a stop): the next Draw
  // clears it and paints every cell, and sets the cursor's visibility again.
  void Invalidate();

  // The bytes that bring the terminal from what it shows to `video`, with the hardware cursor
  // at `cursor` when `cursorVisible` and hidden otherwise. Empty when nothing changed. After
  // `video` was filled whole, the terminal is cleared and the screen painted whole, so no
  // remains of the old glyphs stay between the new ones. On a terminal smaller than the
  // screen, the notice instead. The bytes are held by the renderer until its next call: a
  // redraw allocates and copies nothing on its way to the terminal.
  std::string_view Draw(const VideoBuffer& video, CursorPosition cursor, bool cursorVisible,
                        TerminalSize size);

  // The bytes that hand the terminal back after a last Draw: attributes reset, the cursor
  // shown at column 1 below the lowest row that holds anything (the screen's content or
  // `cursor`'s row), scrolling the terminal when that row is its bottom one.
  std::string Finish(const VideoBuffer& video, CursorPosition cursor) const;
  // The terminal's own modes as they were before the renderer took it (autowrap, the iCE
  // mode), for every end, a fault's included; Finish sends them too. Empty when untouched.
  std::string ModesRestored() const;

  // For the very end, once the terminal is handed back: when the notice hides the screen,
  // the screen's rows that hold text, plainly (no colours, no sequences), each ending in
  // CR LF, so that the last words can still be read. Empty when the screen is shown.
  std::string HiddenScreenText(const VideoBuffer& video) const;

 private:
  // Bytes kept in room that stays from one call to the next, written through a pointer with
  // the room checked once for a run of writes rather than once for each byte.
  class Output {
   public:
    void Clear() { size_ = 0; }
    bool Empty() const { return size_ == 0; }
    std::string_view View() const { return {room_.data(), size_}; }
    // Room for `count` more bytes at the end; write there, then Advance to where it ends.
    char* Room(std::size_t count) {
      if (room_.size() - size_ < count) room_.resize(std::max(2 * room_.size(), size_ + count));
      return room_.data() + size_;
    }
    void Advance(const char* end) { size_ = static_cast<std::size_t>(end - room_.data()); }
    void Append(std::string_view bytes) {
      if (bytes.empty()) return;
      std::memcpy(Room(bytes.size()), bytes.data(), bytes.size());
      size_ += bytes.size();
    }
    void Append(char c) {
      *Room(1) = c;
      ++size_;
    }

   private:
    std::vector<char> room_;
    std::size_t size_ = 0;
  };

  // The style code (StyleTable::Code) the terminal is to show `cell` in: its own, except that what
  // no one can see of it (a blank's foreground, the background behind a reversed blank) stays as
  // the terminal has it, where the renderer is free to (a BBS terminal's).
  std::uint32_t Wanted(const Cell& cell, int index) const;
  // The cell is a blank in what the clear left: a whole paint need not send it.
  bool LooksCleared(const Cell& cell, int index) const;
  // A space written now would look like what the clear left.
  bool SpacesLookCleared() const;
  // Sends `cell` at the cursor in its style and moves the cursor past it.
  void PaintCell(Output& out, const Cell& cell, bool bright);
  // The last two cells of the screen's bottom row on a terminal that would scroll at its
  // last cell: the last written one to the left, a blank inserted before it, the one before
  // it written again.
  void PaintCorner(Output& out, const VideoBuffer& video, bool bright);
  // The cursor to (row, column) by the shortest way; `blanksBetween`: the cells on the way
  // along the row show what the clear left, so blanks may be written over them.
  void Reach(Output& out, int row, int column, bool blanksBetween);
  // Every cell, onto a terminal just cleared, into `out`.
  void PaintWhole(Output& out, const VideoBuffer& video, bool bright);
  // Every cell, in order: where the clear leaves no cell as one of the screen's.
  template <bool withLineSet>
  void PaintRows(Output& out, const VideoBuffer& video, bool bright);
  // Every cell that differs from what the clear left.
  void PaintOverCleared(Output& out, const VideoBuffer& video, bool bright);
  // The cells that differ from what the terminal shows (all that have bit 7 set, when
  // `changedMeaning`); returns how many there were.
  int PaintDifferences(Output& out, const VideoBuffer& video, bool bright,
                       std::uint8_t changedMeaning);
  // The most one cell of a paint can take: a move, a change of style, of character set and
  // the longest glyph (and the slack of the slots' copies).
  std::size_t cellRoom_ = 0;
  // Each attribute's style and the changes between them.
  StyleTable styles_;
  // The move to column 1 of each row.
  std::array<Piece<8>, SCREEN_ROWS + 1> rowStart_;
  // What no one can see of a cell with each glyph, in a style code's bits (see Wanted).
  std::array<std::uint32_t, 256> unseen_{};
  // The glyph shows as the blank a clear leaves.
  std::array<bool, 256> clearsAs_{};
  Output output_;
  Output differences_;
  void ShowCursor(Output& out, bool shown);
  // The terminal shows `video` as it is: every cell, and the meaning of bit 7.
  bool Shown(const VideoBuffer& video) const;
  void RenderNotice(Output& out, TerminalSize size);
  // The terminal's row for the screen's `row` in the rows shown.
  int TerminalRow(int row) const { return row - top_ + 1; }

  bool bbs_ = false;
  // Sequences beyond the clear and the cursor moves may be sent (not so in Plain).
  bool sequences_ = true;
  // After the clear the terminal shows every cell in the style coded clearedCode_: known
  // where a reset gives a style of the screen's own (a BBS terminal's grey on black, and
  // no colours at all), not where it gives a terminal's own colours.
  bool clearedKnown_ = false;
  std::uint32_t clearedCode_ = 0;
  int iceTold_ = -1;  // what the terminal was told bit 7 means: -1 unknown, 0 blink, 1 bright
  LineDrawingSet lines_;
  std::array<std::string, 256> glyphs_;
  std::array<Piece<4>, 256> glyphPiece_;  // the glyphs again, in slots
  std::array<bool, 256> inLineSet_{};     // the glyph is drawn from the line-drawing set
  bool lineSetOn_ = false;                // the terminal draws from it now
  std::uint64_t wholeFillsSeen_ = 0;
  std::array<std::uint16_t, 256> reversedGlyph_{};  // StyleTable::REVERSED_GLYPH, or 0
  std::array<Cell, SCREEN_ROWS * SCREEN_COLUMNS> shown_{};
  bool shownBright_ = false;  // what bit 7 meant when shown_ was painted
  bool clearNeeded_ = true;   // the terminal holds whatever was there before
  bool styleKnown_ = false;
  std::uint32_t haveCode_ = 0;  // the style code the terminal uses, when styleKnown_
  bool cursorKnown_ = false;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  int cursorShown_ = -1;  // -1 unknown, 0 hidden, 1 shown
  // The screen's rows the terminal shows: top_ to bottom_.
  int top_ = 1;
  int bottom_ = SCREEN_ROWS;
  bool noticeShown_ = false;
  TerminalSize noticeSize_{};
  int noticeLines_ = 0;
};

}  // namespace grivelholm::platform::host
