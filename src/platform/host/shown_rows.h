// What a terminal shows of the screen: which of its 25 rows a terminal of 24 shows, and on a
// terminal too small for it the notice in its place, laid out in the room there is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/terminal_size.h"
#include "platform/machine.h"

namespace grivelholm::platform::host {

// A glyph that shows nothing on any background: NUL, the space and 0xFF.
inline bool BlankGlyph(std::uint8_t byte) {
  return byte == 0x00 || byte == 0x20 || byte == 0xFF;
}

// The screen's `row` holds a cell that shows something: a glyph, or a background other than
// black.
bool RowHoldsSomething(const VideoBuffer& video, int row);

// The screen's first row on the terminal: 1, or 2 on a terminal of 24 rows while a field is
// typed on row 25, or while row 25 holds something to see and row 1 does not (unless a field
// is typed on row 1).
int FirstShownRow(const VideoBuffer& video, CursorPosition cursor, bool cursorVisible,
                  TerminalSize size);

// The notice shown instead of the screen on a terminal that is too small for it.
std::string SmallTerminalNotice(TerminalSize size);

// The notice word-wrapped into the terminal's width, as many lines as fit its rows; on a
// terminal that wraps as soon as its last column is written (`wrapsAtLastColumn`), a column
// narrower, so that the last row never scrolls.
std::vector<std::string> SmallTerminalNoticeLines(TerminalSize size, bool wrapsAtLastColumn);

}  // namespace grivelholm::platform::host
