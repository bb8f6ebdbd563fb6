/*
 * Drives a text screen, a keyboard line editor and timed waits, and formats small pieces of text.
 * Output reaches the machine's video buffer through WriteCharacter, at the cursor and colour held
 * in sys.screen, with rows and columns counted from 1. Writing moves only that cursor; the system
 * cursor catches up in ClearScreen, MoveCursor and ReadLine. ReadLine leaves its bytes in
 * sys.line, where NextInputItem picks them up. Delay, ReadKey and ReadLine keep calling
 * CheckTermination, so a request to end is noticed while they wait.
 */
#include "services/screen_keyboard.h"

#include <cmath>
#include <cstdio>

#include "platform/ascii_case.h"
#include "platform/exit_status.h"
#include "platform/pc_keys.h"
#include "services/failure.h"

namespace grivelholm::services {

namespace {

using platform::VideoBuffer;

constexpr int ROWS = VideoBuffer::rows;
constexpr int COLUMNS = VideoBuffer::columns;

using platform::BACKSPACE_KEY;
using platform::ENTER_KEY;
using platform::ESC_KEY;
using platform::LEFT_SCAN_CODE;

void SyncSystemCursor(System& sys) {
  sys.machine.SetSystemCursor({sys.screen.row, sys.screen.column});
}

// Leaves the cursor as it is; callers set row and column themselves.
void Scroll(System& sys) {
  sys.machine.Video().ScrollUp(sys.screen.attribute);
}

// A pending Break ends the program: the waiting keys go, then the normal end.
void ActOnBreak(System& sys) {
  if (!sys.machine.BreakRequested()) return;
  sys.machine.ClearBreakRequested();
  sys.machine.DiscardKeys();
  EndProgram(sys);
}

// Moves the cursor back one cell, from column 1 to the last column of the row above.
void StepBack(System& sys) {
  // From the top-left cell this would give row 0, so EraseLast returns before calling it there.
  ScreenState& s = sys.screen;
  s.pendingWrap = false;
  if (s.column > 1) {
    --s.column;
  } else {
    s.column = COLUMNS;
    --s.row;
  }
}

// Shortens the typed line and blanks the matching cell together. Does nothing on an empty line, or
// at the top-left cell, which has no earlier cell to go back to.
void EraseLast(System& sys) {
  ScreenState& s = sys.screen;
  if (sys.line.bytes.empty() || (s.row == 1 && s.column == 1 && !s.pendingWrap)) return;
  sys.line.bytes.pop_back();
  if (s.pendingWrap) {
    // The last character sits in the bottom-right cell; the cursor is still on it.
    s.pendingWrap = false;
  } else {
    StepBack(sys);
  }
  platform::Cell& cell = sys.machine.Video().At(s.row, s.column);
  cell = platform::Cell{' ', s.attribute};
  sys.machine.Video().Touch();
}

// Function and cursor keys; 0xE0 marks the extra keys of enhanced keyboards.
bool IsExtended(platform::Key key) {
  return key.character == 0 || key.character == 0xE0;
}

// The key of the keyboard as text: one byte, or 0 and the scan code for an extended key.
Text KeyText(platform::Key key) {
  if (IsExtended(key)) {
    // The braces build a two-byte string, so the 0 counts as a byte and does not end the text.
    return Text{'\0', static_cast<char>(key.scanCode)};
  }
  return Text(1, static_cast<char>(key.character));
}

}  // namespace

void StartScreenKeyboard(System& sys) {
  platform::CursorPosition at = sys.machine.SystemCursor();
  sys.screen = ScreenState{at.row, at.column, false, platform::DEFAULT_ATTRIBUTE};
  sys.machine.SetCursorVisible(false);
  sys.machine.ClearKeyPressedFlag();
  sys.machine.ClearBreakRequested();
}

void ClearScreen(System& sys) {
  sys.machine.Video().Fill(sys.screen.attribute);
  sys.screen.row = 1;
  sys.screen.column = 1;
  sys.screen.pendingWrap = false;
  SyncSystemCursor(sys);
}

void SetColor(System& sys, Colours colours, FailureLocation at) {
  const auto [foreground, background] = colours;
  std::uint8_t& attribute = sys.screen.attribute;
  if (foreground) {
    // The cast turns a negative number into a huge one, so one comparison rejects both ends of the
    // range.
    if (static_cast<unsigned>(*foreground) > 31) Fail(5, at);
    int f = *foreground;
    // Keeps the background bits and replaces the rest. Foreground 20 on attribute 0x17 gives 0x10
    // | 4 | 0x80 = 0x94: colour 4, blinking.
    attribute = static_cast<std::uint8_t>((attribute & 0x70) | (f % 16) | (f >= 16 ? 0x80 : 0));
  }
  if (background) {
    if (static_cast<unsigned>(*background) > 15) Fail(5, at);
    // Bit 7 belongs to the foreground's blinking and is kept. Only the low three bits of the
    // background count, so 9 sets the same as 1.
    attribute = static_cast<std::uint8_t>((attribute & 0x8F) | ((*background % 8) << 4));
  }
}

void MoveCursor(System& sys, std::optional<int> row, std::optional<int> column,
                FailureLocation at) {
  // Both values are checked before either is stored, so a bad column does not leave a changed row
  // behind.
  if (row && (*row < 1 || *row > ROWS)) Fail(5, at);
  if (column && (*column < 1 || *column > COLUMNS)) Fail(5, at);
  if (row) sys.screen.row = *row;
  if (column) sys.screen.column = *column;
  sys.screen.pendingWrap = false;
  SyncSystemCursor(sys);
}

// Draws one byte and advances the cursor, wrapping at the right edge. In the bottom-right cell it
// scrolls at once if more follows; otherwise it stays there and sets pendingWrap, and the next
// character or EndLine does the overdue scroll.
void WriteCharacter(System& sys, std::uint8_t byte, bool moreFollows) {
  ScreenState& s = sys.screen;
  VideoBuffer& video = sys.machine.Video();
  if (s.pendingWrap) {
    Scroll(sys);
    s.row = ROWS;
    s.column = 1;
    s.pendingWrap = false;
  }
  video.At(s.row, s.column) = platform::Cell{byte, s.attribute};
  video.Touch();
  if (++s.column <= COLUMNS) return;
  if (s.row < ROWS) {
    ++s.row;
    s.column = 1;
  } else if (moreFollows) {
    Scroll(sys);
    s.column = 1;
  } else {
    // Text may end in the bottom-right cell without scrolling the screen.
    s.column = COLUMNS;
    s.pendingWrap = true;
  }
}

void WriteText(System& sys, const Text& text) {
  const ScreenState& s = sys.screen;
  // Text that would fit on one row but not in the rest of this one starts on the next: 5
  // characters at column 78 would reach column 82. Longer text just wraps. With a wrap pending,
  // the first character moves to a new row anyway.
  if (!s.pendingWrap && text.size() <= static_cast<std::size_t>(COLUMNS) &&
      s.column + static_cast<int>(text.size()) - 1 > COLUMNS) {
    EndLine(sys);
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    WriteCharacter(sys, static_cast<std::uint8_t>(text[i]), i + 1 < text.size());
  }
}

void PrintText(System& sys, const Text& text) {
  ActOnBreak(sys);
  WriteText(sys, text);
}

void EndLine(System& sys) {
  ScreenState& s = sys.screen;
  // This scroll is the wrap still owed; the one below is the line end itself. A full bottom row is
  // therefore followed by two scrolls.
  if (s.pendingWrap) {
    Scroll(sys);
    s.pendingWrap = false;
  }
  s.column = 1;
  if (s.row < ROWS) {
    ++s.row;
  } else {
    Scroll(sys);
  }
}

// Rounds to whole ticks: 1 second is about 18.2 ticks and gives 18, while 0.02 seconds gives 0,
// which Delay treats as no time limit.
std::int32_t DelayTicks(double seconds) {
  return static_cast<std::int32_t>(std::nearbyint(seconds * TICKS_PER_SECOND));
}

void Delay(System& sys, double seconds, FailureLocation at) {
  // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
  if (!(seconds >= 0 && seconds <= 86400)) Fail(5, at);
  std::int32_t ticks = DelayTicks(seconds);
  platform::Machine& m = sys.machine;
  // A key pressed before the call must not cut the wait short. The key that ends it is not taken
  // here, only noticed.
  m.ClearKeyPressedFlag();
  for (;;) {
    CheckTermination(sys);
    if (m.KeyPressedFlag()) return;
    std::uint32_t before = m.Ticks();
    m.WaitForTick(before);
    CheckTermination(sys);
    if (m.KeyPressedFlag()) return;
    // Counts down only when the clock really moved, as the wait may return without a new tick.
    // With ticks at 0 from the start, only a key or the end of the program stops the loop.
    if (ticks != 0 && m.Ticks() != before && --ticks == 0) return;
  }
}

Text ReadKey(System& sys) {
  CheckTermination(sys);
  if (!sys.machine.KeyWaiting()) {
    // KeyWaiting may have slept, and a request to end can be what woke it.
    CheckTermination(sys);
    return Text{};
  }
  ActOnBreak(sys);
  return KeyText(sys.machine.TakeKey());
}

void ReadLine(System& sys, const Text& prompt, LineOptions options) {
  // Written byte by byte rather than by WriteText, so a prompt too long for the row wraps in place
  // instead of starting on a new row.
  for (std::size_t i = 0; i < prompt.size(); ++i) {
    WriteCharacter(sys, static_cast<std::uint8_t>(prompt[i]), false);
  }
  if (options.questionMark) {
    WriteCharacter(sys, '?', false);
    WriteCharacter(sys, ' ', false);
  }
  sys.line = TypedLine{};
  platform::Machine& m = sys.machine;
  SyncSystemCursor(sys);
  m.SetCursorVisible(true);
  for (;;) {
    CheckTermination(sys);
    ActOnBreak(sys);
    if (!m.KeyWaiting()) continue;  // the host sleeps inside KeyWaiting until input arrives
    ActOnBreak(sys);
    platform::Key key = m.TakeKey();
    bool extended = IsExtended(key);
    if (!extended && key.character == ENTER_KEY.character) break;
    if ((!extended && key.character == BACKSPACE_KEY.character) ||
        (extended && key.scanCode == LEFT_SCAN_CODE)) {
      EraseLast(sys);
    } else if (!extended && key.character == ESC_KEY.character) {
      // The corner test is needed to finish: EraseLast removes nothing at the top-left cell, so
      // the loop would never end there.
      while (!sys.line.bytes.empty() && !(sys.screen.row == 1 && sys.screen.column == 1)) {
        EraseLast(sys);
      }
    } else if (sys.line.bytes.size() < MAX_LINE_LENGTH) {
      // An extended key is stored and drawn as a single 0 byte; its scan code is dropped. Once the
      // line holds MAX_LINE_LENGTH bytes, further keys are taken but ignored.
      std::uint8_t byte = extended ? 0 : key.character;
      sys.line.bytes.push_back(static_cast<char>(byte));
      WriteCharacter(sys, byte, false);
    }
    SyncSystemCursor(sys);
  }
  m.SetCursorVisible(false);
  if (!options.keepLine) EndLine(sys);
  sys.line.readPosition = 0;
}

Text NextInputItem(System& sys) {
  const Text& bytes = sys.line.bytes;
  std::size_t start = sys.line.readPosition;
  while (start < bytes.size() &&
         (bytes[start] == ' ' || bytes[start] == '\t' || bytes[start] == '\n')) {
    ++start;
  }
  // The whole line counts as read, commas included, so a second call before the next ReadLine
  // returns empty text.
  sys.line.readPosition = bytes.size();
  return bytes.substr(start);
}

void CheckTermination(System& sys) {
  // Checked before the time limit, so a signal decides the exit status when both apply.
  if (int signalNumber = sys.machine.TerminationSignal(); signalNumber != 0) {
    EndProgram(sys, ProgramEnd{.status = platform::SIGNAL_STATUS_BASE + signalNumber,
                               .cause = EndCause::Signal,
                               .number = signalNumber});
  }
  if (platform::Machine::TimeUp up = sys.machine.TimeIsUp(); up.status != 0) {
    // Told on the screen as an error is, for a user who may see nothing else of the end.
    sys.screen.attribute = platform::DEFAULT_ATTRIBUTE;
    EndLine(sys);
    WriteText(sys, up.reason);
    EndProgram(sys,
               ProgramEnd{.status = up.status, .cause = EndCause::TimeUp, .message = up.reason});
  }
}

Text ToUpper(const Text& text) {
  // The tables pair up by index: a new letter needs its byte at the same place in both.
  static constexpr std::uint8_t LOWER[] = {0x84, 0x94, 0x81, 0x82, 0xA4, 0x86, 0x87};
  static constexpr std::uint8_t UPPER[] = {0x8E, 0x99, 0x9A, 0x90, 0xA5, 0x8F, 0x80};
  Text result = text;
  for (char& c : result) {
    c = platform::AsciiUpper(c);
    const auto byte = static_cast<std::uint8_t>(c);
    for (std::size_t i = 0; i < sizeof LOWER; ++i) {
      if (byte == LOWER[i]) c = static_cast<char>(UPPER[i]);
    }
  }
  return result;
}

Text NumberText(double number, FailureLocation at) {
  if (!std::isfinite(number)) Fail(6, at);
  char digits[32];
  // At most 7 significant digits; whole numbers without a point or leading zeros.
  std::snprintf(digits, sizeof digits, "%.7G", std::fabs(number));
  // Zero and positive numbers get a blank where the minus would stand: 42 becomes " 42", and
  // -1234567.8 becomes "-1234568".
  return Text(number < 0 ? "-" : " ") + digits;
}

// Strips spaces only; tabs and line feeds stay, unlike in NextInputItem.
Text TrimLeft(const Text& text) {
  std::size_t start = text.find_first_not_of(' ');
  return start == Text::npos ? Text{} : text.substr(start);
}

Text RightText(const Text& text, int count, FailureLocation at) {
  if (count < 0) Fail(5, at);
  // A count beyond the length gives the whole text. Negative counts must be refused first, as the
  // cast would make them huge.
  std::size_t keep = std::min(static_cast<std::size_t>(count), text.size());
  return text.substr(text.size() - keep);
}

Text DateText(System& sys) {
  platform::DosDate date = sys.machine.Date();
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month % 100, date.day % 100,
                date.year % 10000);
  return text;
}

Text TimeText(System& sys) {
  platform::DosTime time = sys.machine.Time();
  // Rounds to the nearest second before splitting, so the carry reaches minutes and hours.
  // 23:59:59.50 becomes 86400 seconds, which the remainder below turns into 00:00:00.
  int seconds = time.hour * 3600 + time.minute * 60 + time.second + (time.hundredths > 49 ? 1 : 0);
  seconds %= 24 * 3600;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

Text Join(const Text& first, const Text& second, FailureLocation at) {
  // A result of exactly MAX_TEXT_LENGTH bytes is still allowed.
  if (first.size() + second.size() > MAX_TEXT_LENGTH) Fail(ERROR_TEXT_TOO_LONG, at);
  return first + second;
}

bool TextEqual(const Text& first, const Text& second) {
  return first == second;
}

}  // namespace grivelholm::services
