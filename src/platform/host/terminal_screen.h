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
#include "platform/machine.h"

namespace grivelholm::platform::host {

// The 16 PC text colours as the VGA draws them, 0xRRGGBB.
inline constexpr std::array<std::uint32_t, 16> VGA_PALETTE = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The entry of the xterm 256-colour palette, from 16 to 255, nearest to `rgb`. Entries 0-15
// are left out because terminals let users change them.
int Nearest256(std::uint32_t rgb);

// The terminal's line-drawing set as terminfo describes it (acsc, smacs, rmacs, enacs).
// Empty strings where the terminal has none.
struct LineDrawingSet {
  std::string pairs;   // each VT100 letter followed by the terminal's character for it
  std::string enter;   // switches to the set
  std::string leave;   // switches back
  std::string enable;  // makes the set reachable, sent once before the first use
};

// The screen's first row on the terminal: 1, or 2 on a terminal of 24 rows while a field is
// typed on row 25, or while row 25 holds something to see and row 1 does not (unless a field
// is typed on row 1).
int FirstShownRow(const VideoBuffer& video, CursorPosition cursor, bool cursorVisible,
                  TerminalSize size);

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
  // What the terminal is currently told: the colours as indices into the tables of their
  // SGR parameters, equal exactly when the parameters are, so that a change of colour is
  // found and sent without building any text.
  struct Style {
    std::int8_t foreground = NO_COLOR;  // into foregroundText_
    std::int8_t background = NO_COLOR;  // into backgroundText_
    bool bold = false;
    bool reverse = false;
    bool blink = false;
    bool dim = false;
    friend bool operator==(const Style&, const Style&) = default;
  };
  // The colour index of monochrome, where no colour is sent: an entry of the colour tables
  // like the 16 others, with no parameters, so that a change of style finds it as any other.
  static constexpr std::int8_t NO_COLOR = 16;
  static constexpr std::size_t COLOR_ENTRIES = 17;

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

  // A short piece of output in a slot of fixed size, so that it is copied whole, with one
  // move of a known length, and the output then advanced by its real length.
  template <std::size_t N>
  struct Piece {
    std::array<char, N> bytes{};
    std::uint8_t size = 0;
    void Set(std::string_view text);
    std::string_view Text() const { return {bytes.data(), size}; }
    char* CopyTo(char* at) const {
      std::memcpy(at, bytes.data(), N);
      return at + size;
    }
  };
  // Room past the end of what is written that a whole slot's copy may touch.
  static constexpr std::size_t SLACK = 32;

  // The longest change of style: both colours as 24-bit triples, bold or dim (";22;2"),
  // reverse, blink.
  static constexpr std::size_t MAX_STYLE_CHANGE = 2 + 2 * 17 + 5 + 2 * 3 + 1;
  // A style is chosen by the attribute and, for attributes with bit 7, by what the screen
  // makes of that bit: index = attribute, plus BRIGHT_BACKGROUND when it is a bright
  // background rather than blink.
  static constexpr int BRIGHT_BACKGROUND = 0x100;
  // Plus REVERSED_GLYPH for a glyph drawn as a blank in reverse video (the full block where
  // the terminal has none): the cell's foreground fills it.
  static constexpr int REVERSED_GLYPH = 0x200;
  static constexpr std::size_t STYLE_COUNT = 0x400;
  static int StyleIndex(std::uint8_t attribute, bool brightBackgrounds) {
    // Without a branch: the bit's meaning is the same for the whole screen, the bit is not.
    return attribute | ((attribute & 0x80) << 1 & (brightBackgrounds ? BRIGHT_BACKGROUND : 0));
  }
  void BuildStyles();
  Style StyleOf(int index) const;
  // The parts of a style code (see styleCode_).
  static constexpr std::uint32_t FOREGROUND_CODE = 0xFF;
  static constexpr std::uint32_t BACKGROUND_CODE = 0xFF00;
  static constexpr std::uint32_t BOLD_CODE = 1U << 16;
  static constexpr std::uint32_t REVERSE_CODE = 2U << 16;
  static constexpr std::uint32_t DIM_CODE = 8U << 16;
  // The style code the terminal is to show `cell` in: its own, except that what no one can
  // see of it (a blank's foreground, the background behind a reversed blank) stays as the
  // terminal has it, where the renderer is free to (a BBS terminal's).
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
  // The same from the style coded `have` to `want` (see styleCode_), both known, made
  // without a branch: which parts of a colour change follow no pattern a predictor could
  // learn.
  char* StyleStep(char* at, std::uint32_t have, std::uint32_t want) const;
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
  // SGR parameters of each colour ("38;5;19"), and each style's whole sequence from an
  // unknown style ("\x1b[0;38;5;19;48;5;16m").
  std::array<std::string, COLOR_ENTRIES> foregroundText_;
  std::array<std::string, COLOR_ENTRIES> backgroundText_;
  // In slots rather than strings: start-up makes a thousand and need not ask the heap.
  std::array<Piece<64>, STYLE_COUNT> freshStyle_;
  // The same parameters, each with the ';' that puts it after another, in slots: a colour,
  // and for each old and new set of the four switches (bold, reverse, blink, dim) what
  // changes.
  std::array<Piece<24>, COLOR_ENTRIES> foregroundPiece_;
  std::array<Piece<24>, COLOR_ENTRIES> backgroundPiece_;
  std::array<Piece<16>, 256> switchesPiece_;
  // For each of the 16 colours, the first whose parameters are the same (StyleOf's indices).
  std::array<std::int8_t, 16> sameForeground_{};
  std::array<std::int8_t, 16> sameBackground_{};
  // The move to column 1 of each row.
  std::array<Piece<8>, SCREEN_ROWS + 1> rowStart_;
  // What no one can see of a cell with each glyph, in a style code's bits (see Wanted).
  std::array<std::uint32_t, 256> unseen_{};
  // The glyph shows as the blank a clear leaves.
  std::array<bool, 256> clearsAs_{};
  static constexpr int Switches(const Style& style) {
    return (style.bold ? 1 : 0) | (style.reverse ? 2 : 0) | (style.blink ? 4 : 0) |
           (style.dim ? 8 : 0);
  }
  Output output_;
  Output differences_;
  void ShowCursor(Output& out, bool shown);
  // The terminal shows `video` as it is: every cell, and the meaning of bit 7.
  bool Shown(const VideoBuffer& video) const;
  void RenderNotice(Output& out, TerminalSize size);
  // The terminal's row for the screen's `row` in the rows shown.
  int TerminalRow(int row) const { return row - top_ + 1; }

  ColorMode mode_;
  Charset charset_;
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
  bool dim_;
  std::array<std::uint16_t, 256> reversedGlyph_{};  // REVERSED_GLYPH, or 0
  std::array<Style, STYLE_COUNT> styles_;
  // Each style in one word, for comparing and indexing at once: the foreground's index in
  // bits 0-7, the background's in 8-15, the switches in 16-19.
  std::array<std::uint32_t, STYLE_COUNT> styleCode_{};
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
