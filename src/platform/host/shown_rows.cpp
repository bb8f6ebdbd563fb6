/*
 * Fits the screen to a terminal with fewer rows: a visible cursor on the first or last row settles
 * which row comes first, and what those two rows hold counts only otherwise. The notice is built
 * as one text, then wrapped word by word and cut to the terminal's rows. Nothing is kept between
 * calls.
 */
#include "platform/host/shown_rows.h"

#include <algorithm>

namespace grivelholm::platform::host {

namespace {

// A cell that shows nothing: a blank glyph on the black background.
bool EmptyCell(const Cell& cell, bool brightBackgrounds) {
  // Bit 7 is background only while bright backgrounds are on; else it is blink, which a blank
  // can't show: a space with attribute 0x80 is empty with blink, not with bright backgrounds.
  return BlankGlyph(cell.character) && (cell.attribute & (brightBackgrounds ? 0xF0 : 0x70)) == 0;
}

}  // namespace

bool RowHoldsSomething(const VideoBuffer& video, int row) {
  const Cell* cells = &video.At(row, 1);
  return std::any_of(cells, cells + SCREEN_COLUMNS, [&video](const Cell& cell) {
    return !EmptyCell(cell, video.BrightBackgrounds());
  });
}

int FirstShownRow(const VideoBuffer& video, CursorPosition cursor, bool cursorVisible,
                  TerminalSize size) {
  if (size.rows >= SCREEN_ROWS) return 1;
  // The field being typed is never the row left out.
  if (cursorVisible && cursor.row >= SCREEN_ROWS) return 2;
  if (cursorVisible && cursor.row <= 1) return 1;
  return RowHoldsSomething(video, SCREEN_ROWS) && !RowHoldsSomething(video, 1) ? 2 : 1;
}

std::string SmallTerminalNotice(TerminalSize size) {
  return "Please enlarge the terminal to at least " + std::to_string(SCREEN_COLUMNS) + " x " +
         std::to_string(MIN_TERMINAL_ROWS) + " (now " + std::to_string(size.columns) + " x " +
         std::to_string(size.rows) + ")";
}

std::vector<std::string> SmallTerminalNoticeLines(TerminalSize size, bool wrapsAtLastColumn) {
  const auto width =
      static_cast<std::size_t>(std::max(1, size.columns - (wrapsAtLastColumn ? 1 : 0)));
  std::vector<std::string> lines;
  std::string text = SmallTerminalNotice(size);
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    at = end + 1;
    while (!word.empty()) {
      // The 1 is the joining space: at width 10, "Please" and "enlarge" need 6 + 1 + 7 = 14, so
      // "Please" goes out alone and "enlarge" is tried again on an empty line.
      std::size_t needed = line.empty() ? word.size() : line.size() + 1 + word.size();
      if (needed <= width) {
        line += line.empty() ? word : " " + word;
        word.clear();
      } else if (line.empty()) {
        // A word wider than a whole line is cut; width is at least 1, so each cut shortens it and
        // the loop ends.
        lines.push_back(word.substr(0, width));
        word.erase(0, width);
      } else {
        lines.push_back(line);
        line.clear();
      }
    }
  }
  if (!line.empty()) lines.push_back(line);
  if (lines.size() > static_cast<std::size_t>(size.rows)) {
    lines.resize(static_cast<std::size_t>(size.rows));
  }
  return lines;
}

}  // namespace grivelholm::platform::host
