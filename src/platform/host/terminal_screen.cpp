#include "platform/host/terminal_screen.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/cp437.h"
#include "platform/host/shown_rows.h"

namespace grivelholm::platform::host {

namespace {

// A blank inserted before the cursor (ICH), which pushes the cell there one to the right.
constexpr const char* INSERT_BLANK = "\x1b[@";

// A glyph is safe when the terminal can only draw it: no C0 or C1 control, no DEL. The table
// in cp437 never yields one; this keeps a future change to it from reaching the terminal.
bool SafeGlyph(std::uint8_t byte, const std::string& utf8) {
  char32_t character = Cp437ToUnicode(byte);
  if (character < 0x20 || (character >= 0x7F && character <= 0x9F)) return false;
  if (utf8.empty()) return false;
  return std::none_of(utf8.begin(), utf8.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

constexpr std::uint8_t FULL_BLOCK = 0xDB;

// The control bytes a BBS terminal draws as their glyphs. It acts on the others: NUL, BEL,
// BS, TAB, LF, VT, FF, CR and ESC.
bool BbsDrawsControlGlyph(std::uint8_t byte) {
  return (byte >= 0x01 && byte <= 0x06) || (byte >= 0x0E && byte <= 0x1A) ||
         (byte >= 0x1C && byte <= 0x1F);
}

// A terminfo string without its padding ("$<5>"), which is for the terminal's timing only.
std::string WithoutPadding(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text.compare(at, 2, "$<") == 0) {
      std::size_t end = text.find('>', at);
      if (end != std::string::npos) {
        at = end;
        continue;
      }
    }
    out += text[at];
  }
  return out;
}

// A switch of character set is one of ours to send when it is made of escapes, the shifts
// SO and SI and printable ASCII only; anything else in a terminal description is not sent.
bool PlainSwitch(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == '\x1b' || c == '\x0e' || c == '\x0f' || AsciiPrintable(c);
  });
}

// The terminal's character for VT100 line-drawing letter `letter`, or 0 when it has none
// that can be sent as printable ASCII.
char LineDrawingCharacter(const std::string& pairs, char letter) {
  for (std::size_t at = 0; at + 1 < pairs.size(); at += 2) {
    if (pairs[at] == letter) return AsciiPrintable(pairs[at + 1]) ? pairs[at + 1] : '\0';
  }
  return '\0';
}

}  // namespace

ScreenRenderer::ScreenRenderer(ColorMode mode, Charset charset, const LineDrawingSet& lines,
                               TerminalTraits traits)
    : styles_(mode, traits.dim),
      bbs_(traits.bbsTerminal),
      sequences_(mode != ColorMode::Plain) {
  // A terminal that knows no ANSI knows no character set switch either.
  if (charset == Charset::Ascii && sequences_) {
    lines_ = LineDrawingSet{lines.pairs, WithoutPadding(lines.enter), WithoutPadding(lines.leave),
                            WithoutPadding(lines.enable)};
    bool usable = !lines_.enter.empty() && !lines_.leave.empty() && PlainSwitch(lines_.enter) &&
                  PlainSwitch(lines_.leave) && PlainSwitch(lines_.enable);
    if (!usable) lines_ = LineDrawingSet{};
  }
  for (int byte = 0; byte < 256; ++byte) {
    auto b = static_cast<std::uint8_t>(byte);
    std::string ascii(1, Cp437ToAscii(b));
    switch (charset) {
      case Charset::Utf8: {
        std::string utf8 = Cp437ToUtf8(b);
        glyphs_[b] = SafeGlyph(b, utf8) ? utf8 : std::string(" ");
        break;
      }
      case Charset::Ascii:
        glyphs_[b] = ascii;
        // A '#' breaks a block logo apart; a blank in reverse video is a block on every
        // terminal that has reverse video.
        if (b == FULL_BLOCK && sequences_) {
          glyphs_[b] = " ";
          reversedGlyph_[b] = StyleTable::REVERSED_GLYPH;
          break;
        }
        if (lines_.enter.empty()) break;
        if (char letter = Cp437ToLineDrawing(b); letter != '\0') {
          char drawn = LineDrawingCharacter(lines_.pairs, letter);
          if (drawn == '\0') break;
          glyphs_[b] = std::string(1, drawn);
          inLineSet_[b] = true;
        }
        break;
      case Charset::Cp437: {
        // 0x1B above all must never go out as itself. A terminal of eight bits that is not a
        // BBS caller's may read 0x80-0x9F as C1 controls (the Linux console takes 0x9B for
        // CSI), so those letters go as their look-alikes there.
        const bool control = b < 0x20
                                 ? !(traits.bbsTerminal && BbsDrawsControlGlyph(b))
                                 : b == 0x7F || (!traits.bbsTerminal && b >= 0x80 && b <= 0x9F);
        glyphs_[b] = control ? ascii : std::string(1, static_cast<char>(b));
        break;
      }
    }
  }
  for (std::size_t b = 0; b < glyphs_.size(); ++b) glyphPiece_[b].Set(glyphs_[b]);
  for (int row = 1; row <= SCREEN_ROWS; ++row) {
    rowStart_[static_cast<std::size_t>(row)].Set("\x1b[" + std::to_string(row) + ";1H");
  }
  // Only a BBS terminal's reset gives a screen colour; without colours a reset is the style
  // of grey on black.
  clearedKnown_ = mode == ColorMode::Bbs || mode == ColorMode::Monochrome || !sequences_;
  clearedCode_ = styles_.Code(DEFAULT_ATTRIBUTE);
  for (int byte = 0; byte < 256; ++byte) {
    // A BBS terminal shows every blank glyph as the clear's blank; elsewhere only what goes
    // as a space is one (0xFF is a no-break space in Unicode).
    auto b = static_cast<std::size_t>(byte);
    clearsAs_[b] = bbs_ ? BlankGlyph(static_cast<std::uint8_t>(byte))
                        : glyphs_[b] == " " && reversedGlyph_[b] == 0 && !inLineSet_[b];
  }
  if (bbs_) {
    for (int byte = 0; byte < 256; ++byte) {
      auto b = static_cast<std::size_t>(byte);
      if (BlankGlyph(static_cast<std::uint8_t>(byte))) {
        unseen_[b] = StyleTable::FOREGROUND_CODE | StyleTable::BOLD_CODE | StyleTable::DIM_CODE;
      } else if (reversedGlyph_[b] != 0) {
        unseen_[b] = StyleTable::BACKGROUND_CODE;
      }
    }
  }
  cellRoom_ = sizeof "\x1b[25;80H" + styles_.LongestChange() +
              std::max(lines_.enter.size(), lines_.leave.size()) + sizeof glyphPiece_[0].bytes +
              PIECE_SLACK;
}

void ScreenRenderer::Invalidate() {
  clearNeeded_ = true;
  iceTold_ = -1;
  noticeShown_ = false;
  cursorShown_ = -1;
}

std::uint32_t ScreenRenderer::Wanted(const Cell& cell, int index) const {
  const std::uint32_t want = styles_.Code(index);
  std::uint32_t unseen = unseen_[cell.character];
  // In reverse video a blank shows its foreground.
  if ((want & StyleTable::REVERSE_CODE) != 0 && BlankGlyph(cell.character)) unseen = 0;
  return (want & ~unseen) | (haveCode_ & unseen);
}

bool ScreenRenderer::LooksCleared(const Cell& cell, int index) const {
  if (!clearedKnown_ || !clearsAs_[cell.character]) return false;
  const std::uint32_t code = styles_.Code(index);
  if (unseen_[cell.character] == 0) return code == clearedCode_;
  // A blank shows only its background (blink makes nothing of it).
  return (code & StyleTable::REVERSE_CODE) == 0 &&
         (code & StyleTable::BACKGROUND_CODE) == (clearedCode_ & StyleTable::BACKGROUND_CODE);
}

bool ScreenRenderer::SpacesLookCleared() const {
  if (!styleKnown_ || !clearedKnown_) return false;
  if (unseen_[' '] == 0) return haveCode_ == clearedCode_;
  return (haveCode_ & StyleTable::REVERSE_CODE) == 0 &&
         (haveCode_ & StyleTable::BACKGROUND_CODE) == (clearedCode_ & StyleTable::BACKGROUND_CODE);
}

void ScreenRenderer::PaintCell(Output& out, const Cell& cell, bool bright) {
  const int index = StyleTable::Index(cell.attribute, bright) | reversedGlyph_[cell.character];
  char* at = out.Room(cellRoom_);
  if (!styleKnown_) {
    const auto& fresh = styles_.Fresh(index);
    std::memcpy(at, fresh.bytes.data(), fresh.size);
    at += fresh.size;
    haveCode_ = styles_.Code(index);
    styleKnown_ = true;
  } else if (const std::uint32_t want = Wanted(cell, index); want != haveCode_) {
    at = styles_.Step(at, haveCode_, want);
    haveCode_ = want;
  }
  // A blank is a blank in either set.
  if (inLineSet_[cell.character] != lineSetOn_ && !BlankGlyph(cell.character)) {
    lineSetOn_ = !lineSetOn_;
    const std::string& change = lineSetOn_ ? lines_.enter : lines_.leave;
    std::memcpy(at, change.data(), change.size());
    at += change.size();
  }
  at = glyphPiece_[cell.character].CopyTo(at);
  out.Advance(at);
  // After the last column the terminal may hold a pending wrap; never rely on it.
  if (cursorColumn_ < SCREEN_COLUMNS) {
    ++cursorColumn_;
  } else {
    cursorKnown_ = false;
  }
}

void ScreenRenderer::PaintCorner(Output& out, const VideoBuffer& video, bool bright) {
  const int row = bottom_;
  Reach(out, TerminalRow(row), SCREEN_COLUMNS - 1, false);
  PaintCell(out, video.At(row, SCREEN_COLUMNS), bright);
  out.Append("\x1b[D");
  out.Append(INSERT_BLANK);
  cursorColumn_ = SCREEN_COLUMNS - 1;
  PaintCell(out, video.At(row, SCREEN_COLUMNS - 1), bright);
  for (int column : {SCREEN_COLUMNS - 1, SCREEN_COLUMNS}) {
    shown_[static_cast<std::size_t>((row - 1) * SCREEN_COLUMNS + column - 1)] =
        video.At(row, column);
  }
}

void ScreenRenderer::PaintWhole(Output& out, const VideoBuffer& video, bool bright) {
  if (clearedKnown_) {
    PaintOverCleared(out, video, bright);
  } else if (lines_.enter.empty()) {
    // Only a terminal with a line-drawing set in use switches sets between cells; without
    // one the loop need not look.
    PaintRows<false>(out, video, bright);
  } else {
    PaintRows<true>(out, video, bright);
  }
}

template <bool withLineSet>
void ScreenRenderer::PaintRows(Output& out, const VideoBuffer& video, bool bright) {
  // Every cell in order onto a terminal just cleared, the cursor at row 1, column 1: the
  // bytes the cell-by-cell loop sends, written through a pointer into room made for a row at
  // a time, with the state in locals (a store to a byte of output could otherwise be one to
  // any member).
  bool lineSet = lineSetOn_;
  if (!styleKnown_) {
    // From a style the terminal was not told, the first cell's is sent whole.
    const int style = StyleTable::Index(video.At(1, 1).attribute, bright) |
                      reversedGlyph_[video.At(1, 1).character];
    out.Append(styles_.Fresh(style).Text());
    haveCode_ = styles_.Code(style);
  }
  std::uint32_t have = haveCode_;
  for (int row = top_; row <= bottom_; ++row) {
    char* at = out.Room(SCREEN_COLUMNS * cellRoom_);
    // After the last column the terminal may hold a pending wrap; never rely on it.
    if (row > top_) at = rowStart_[static_cast<std::size_t>(TerminalRow(row))].CopyTo(at);
    const Cell* cells = &video.At(row, 1);
    for (int column = 0; column < SCREEN_COLUMNS; ++column) {
      const Cell cell = cells[column];
      const int style = StyleTable::Index(cell.attribute, bright) | reversedGlyph_[cell.character];
      const std::uint32_t want = styles_.Code(style);
      // Runs of one colour are long in most art, and a change is made without a branch.
      if (want != have) {
        at = styles_.Step(at, have, want);
        have = want;
      }
      if constexpr (withLineSet) {
        // A blank is a blank in either set.
        if (inLineSet_[cell.character] != lineSet && !BlankGlyph(cell.character)) {
          lineSet = !lineSet;
          const std::string& change = lineSet ? lines_.enter : lines_.leave;
          std::memcpy(at, change.data(), change.size());
          at += change.size();
        }
      }
      at = glyphPiece_[cell.character].CopyTo(at);
    }
    out.Advance(at);
    std::copy(cells, cells + SCREEN_COLUMNS,
              shown_.begin() + static_cast<std::ptrdiff_t>((row - 1) * SCREEN_COLUMNS));
  }
  styleKnown_ = true;
  haveCode_ = have;
  lineSetOn_ = lineSet;
  cursorKnown_ = false;
}

void ScreenRenderer::PaintOverCleared(Output& out, const VideoBuffer& video, bool bright) {
  for (int row = top_; row <= bottom_; ++row) {
    const Cell* cells = &video.At(row, 1);
    std::copy(cells, cells + SCREEN_COLUMNS,
              shown_.begin() + static_cast<std::ptrdiff_t>((row - 1) * SCREEN_COLUMNS));
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
      const Cell& cell = cells[column - 1];
      const bool cleared = LooksCleared(
          cell, StyleTable::Index(cell.attribute, bright) | reversedGlyph_[cell.character]);
      if (bbs_ && row == bottom_ && column == SCREEN_COLUMNS - 1) {
        const Cell& last = cells[SCREEN_COLUMNS - 1];
        if (!LooksCleared(
                last, StyleTable::Index(last.attribute, bright) | reversedGlyph_[last.character])) {
          PaintCorner(out, video, bright);
          break;
        }
      }
      if (cleared) continue;
      Reach(out, TerminalRow(row), column, true);
      PaintCell(out, cell, bright);
    }
  }
}

int ScreenRenderer::PaintDifferences(Output& paint, const VideoBuffer& video, bool bright,
                                     std::uint8_t changedMeaning) {
  static_assert(sizeof(Cell) == 2, "a row of cells compares as its bytes");
  int painted = 0;
  for (int row = top_; row <= bottom_; ++row) {
    const Cell* cells = &video.At(row, 1);
    Cell* shownRow = &shown_[static_cast<std::size_t>((row - 1) * SCREEN_COLUMNS)];
    // Most rows of a typed key's screen are as they were.
    if (changedMeaning == 0 && std::memcmp(cells, shownRow, sizeof(Cell) * SCREEN_COLUMNS) == 0) {
      continue;
    }
    auto differs = [&](int column) {
      const Cell& cell = cells[column - 1];
      return !(shownRow[column - 1] == cell) || (cell.attribute & changedMeaning) != 0;
    };
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
      if (bbs_ && row == bottom_ && column == SCREEN_COLUMNS - 1 && differs(SCREEN_COLUMNS)) {
        painted += 2;
        PaintCorner(paint, video, bright);
        break;
      }
      if (!differs(column)) continue;
      ++painted;
      Reach(paint, TerminalRow(row), column, false);
      PaintCell(paint, cells[column - 1], bright);
      shownRow[column - 1] = cells[column - 1];
    }
  }
  return painted;
}

namespace {

void AppendNumber(auto& out, int number) {
  char digits[16];
  const auto written = std::to_chars(digits, digits + sizeof digits, number);
  out.Append(std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
}

int Digits(int number) {
  return number >= 100 ? 3 : number >= 10 ? 2 : 1;
}

// The length of a relative move of `count` cells: CSI C, or CSI count C.
int StepLength(int count) {
  return count == 1 ? 3 : 3 + Digits(count);
}

// A relative move: CSI final for one cell, CSI count final for more.
void AppendStep(auto& out, int count, char final) {
  out.Append("\x1b[");
  if (count > 1) AppendNumber(out, count);
  out.Append(final);
}

}  // namespace

void ScreenRenderer::Reach(Output& out, int row, int column, bool blanksBetween) {
  if (cursorKnown_ && cursorRow_ == row && cursorColumn_ == column) return;
  // The absolute move, ESC [ row ; column H, with what may be left out left out.
  int best = column == 1 ? (row == 1 ? 3 : 3 + Digits(row)) : 4 + Digits(row) + Digits(column);
  enum class Way : std::uint8_t { Absolute, Along, Blanks, LineEnd, Down, Up } way = Way::Absolute;
  auto consider = [&](Way candidate, int length) {
    if (length < best) {
      best = length;
      way = candidate;
    }
  };
  if (cursorKnown_) {
    const int along = column - cursorColumn_;
    const int horizontal = along == 0 ? 0 : StepLength(along > 0 ? along : -along);
    if (row == cursorRow_) {
      consider(Way::Along, horizontal);
      if (blanksBetween && along > 0 && SpacesLookCleared()) consider(Way::Blanks, along);
    } else if (row > cursorRow_) {
      consider(Way::Down, StepLength(row - cursorRow_) + horizontal);
      // CR LF: the row below never is the terminal's last, so the line feed never scrolls.
      if (bbs_ && row == cursorRow_ + 1) {
        consider(Way::LineEnd, 2 + (column > 1 ? StepLength(column - 1) : 0));
      }
    } else {
      consider(Way::Up, StepLength(cursorRow_ - row) + horizontal);
    }
  }
  switch (way) {
    case Way::Absolute:
      out.Append("\x1b[");
      if (row != 1 || column != 1) AppendNumber(out, row);
      if (column != 1) {
        out.Append(';');
        AppendNumber(out, column);
      }
      out.Append('H');
      break;
    case Way::Blanks:
      for (int i = cursorColumn_; i < column; ++i) out.Append(' ');
      break;
    case Way::LineEnd:
      out.Append("\r\n");
      if (column > 1) AppendStep(out, column - 1, 'C');
      break;
    case Way::Down:
    case Way::Up:
      AppendStep(out, way == Way::Down ? row - cursorRow_ : cursorRow_ - row,
                 way == Way::Down ? 'B' : 'A');
      [[fallthrough]];
    case Way::Along:
      if (column > cursorColumn_) AppendStep(out, column - cursorColumn_, 'C');
      if (column < cursorColumn_) AppendStep(out, cursorColumn_ - column, 'D');
      break;
  }
  cursorKnown_ = true;
  cursorRow_ = row;
  cursorColumn_ = column;
}

void ScreenRenderer::RenderNotice(Output& out, TerminalSize size) {
  if (noticeShown_ && noticeSize_ == size) return;
  const std::vector<std::string> lines = SmallTerminalNoticeLines(size, bbs_);
  out.Append(lines_.leave);
  if (sequences_) out.Append("\x1b[0m\x1b[?25l");
  out.Append("\x1b[H\x1b[2J");
  lineSetOn_ = false;
  cursorKnown_ = true;
  cursorRow_ = 1;
  cursorColumn_ = 1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Reach(out, static_cast<int>(i) + 1, 1, false);
    out.Append(lines[i]);
    cursorKnown_ = false;
  }
  noticeShown_ = true;
  noticeSize_ = size;
  noticeLines_ = static_cast<int>(lines.size());
  clearNeeded_ = true;  // the screen comes back whole once there is room
  styleKnown_ = false;
  cursorShown_ = 0;
}

void ScreenRenderer::ShowCursor(Output& out, bool shown) {
  // A terminal that knows no ANSI is not told to hide or show its cursor.
  if (!sequences_ || cursorShown_ == (shown ? 1 : 0)) return;
  out.Append(shown ? "\x1b[?25h" : "\x1b[?25l");
  cursorShown_ = shown ? 1 : 0;
}

bool ScreenRenderer::Shown(const VideoBuffer& video) const {
  if (video.BrightBackgrounds() != shownBright_) return false;
  for (int row = 1; row <= SCREEN_ROWS; ++row) {
    const Cell* shown = &shown_[static_cast<std::size_t>((row - 1) * SCREEN_COLUMNS)];
    if (std::memcmp(shown, &video.At(row, 1), sizeof(Cell) * SCREEN_COLUMNS) != 0) return false;
  }
  return true;
}

std::string_view ScreenRenderer::Draw(const VideoBuffer& video, CursorPosition cursor,
                                      bool cursorVisible, TerminalSize size) {
  Output& out = output_;
  out.Clear();
  // Some terminals leave slivers of a glyph behind when only its neighbour is redrawn; a
  // screen drawn anew after a clear is sent whole onto a cleared terminal. One drawn again
  // just as the terminal shows it redraws no cell, so it leaves no sliver and costs nothing.
  if (video.WholeFills() != wholeFillsSeen_) {
    wholeFillsSeen_ = video.WholeFills();
    if (!Shown(video)) clearNeeded_ = true;
  }
  if (!ScreenFits(size)) {
    RenderNotice(out, size);
    return out.View();
  }
  noticeShown_ = false;
  const int top = FirstShownRow(video, cursor, cursorVisible, size);
  const int bottom = std::min(SCREEN_ROWS, top + size.rows - 1);
  if (top != top_ || bottom != bottom_) {
    // Every row moves on the terminal.
    top_ = top;
    bottom_ = bottom;
    clearNeeded_ = true;
  }

  const bool everything = clearNeeded_;
  if (clearNeeded_) {
    // The line-drawing set may be on from before; the terminal is told where it stands.
    out.Append(lines_.enable);
    out.Append(lines_.leave);
    lineSetOn_ = false;
    // Reset first so that the cleared area outside the screen has the terminal's own colours.
    if (sequences_) out.Append("\x1b[0m");
    out.Append("\x1b[H\x1b[2J");
    styleKnown_ = clearedKnown_;
    haveCode_ = clearedCode_;
    cursorKnown_ = true;
    cursorRow_ = 1;
    cursorColumn_ = 1;
    clearNeeded_ = false;
  }
  // A change of what bit 7 means changes every cell that has it set.
  const bool bright = video.BrightBackgrounds();
  const std::uint8_t changedMeaning = bright != shownBright_ ? 0x80 : 0;
  shownBright_ = bright;
  if (bbs_ && sequences_ && iceTold_ != (bright ? 1 : 0)) {
    // One sequence each: some BBS terminals know a mode only when it stands alone.
    out.Append(bright ? "\x1b[?33h" : "\x1b[?33l");
    iceTold_ = bright ? 1 : 0;
  }
  // A shown cursor would be seen running across a large paint; an echoed character or two
  // goes without hiding it, which keeps typing to a byte or so. A whole paint is large, so
  // it goes straight after the hiding, without a copy: a screen of art is tens of KB.
  if (everything) {
    ShowCursor(out, false);
    PaintWhole(out, video, bright);
  } else {
    differences_.Clear();
    const int painted = PaintDifferences(differences_, video, bright, changedMeaning);
    if (!cursorVisible || painted > SCREEN_COLUMNS) ShowCursor(out, false);
    out.Append(differences_.View());
  }

  if (cursorVisible) {
    int row = std::clamp(cursor.row, top_, bottom_);
    int column = std::clamp(cursor.column, 1, SCREEN_COLUMNS);
    Reach(out, TerminalRow(row), column, false);
    ShowCursor(out, true);
  }
  return out.View();
}

std::string ScreenRenderer::Finish(const VideoBuffer& video, CursorPosition cursor) const {
  int lowest = 1;
  if (noticeShown_) {
    lowest = std::max(1, noticeLines_);
  } else {
    lowest = std::clamp(cursor.row, top_, bottom_);
    for (int row = bottom_; row > lowest; --row) {
      if (RowHoldsSomething(video, row)) {
        lowest = row;
        break;
      }
    }
    lowest = TerminalRow(lowest);
  }
  // CR LF from the lowest row: moves one row down, or scrolls when that row is the bottom.
  const std::string move = "\x1b[" + std::to_string(lowest) + ";1H\r\n";
  if (!sequences_) return move;
  return (lineSetOn_ ? lines_.leave : std::string()) + "\x1b[0m" + move + "\x1b[?25h" +
         ModesRestored();
}

std::string ScreenRenderer::ModesRestored() const {
  return bbs_ && sequences_ ? std::string("\x1b[?33l") : std::string();
}

std::string ScreenRenderer::HiddenScreenText(const VideoBuffer& video) const {
  if (!noticeShown_) return {};
  std::string out;
  for (int row = 1; row <= SCREEN_ROWS; ++row) {
    int last = SCREEN_COLUMNS;
    while (last >= 1 && BlankGlyph(video.At(row, last).character)) --last;
    if (last == 0) continue;
    for (int column = 1; column <= last; ++column) {
      std::uint8_t byte = video.At(row, column).character;
      // Plainly: the line-drawing set and reverse video take sequences, look-alikes don't.
      const bool plain = !inLineSet_[byte] && reversedGlyph_[byte] == 0;
      out += plain ? glyphs_[byte] : std::string(1, Cp437ToAscii(byte));
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace grivelholm::platform::host
