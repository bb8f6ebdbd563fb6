/*
 * Checks text output, colour, delays, key and line input and the text helpers against a scripted
 * machine instead of real hardware. A typical test places the cursor, queues keys or events at
 * chosen ticks, calls one service, then compares the machine's cells and ticks with the state kept
 * in sys. Input must be queued before the call that takes it, because a wait with nothing left in
 * the script throws ScriptExhausted. Failures arrive as Failure with a number and a location, and
 * a finished program as ProgramEnd with a status. Rows and columns count from 1, but Row() gives a
 * string indexed from 0, so column 80 is index 79.
 */
#include "services/screen_keyboard.h"

#include <gtest/gtest.h>

#include "services/failure.h"
#include "support/scripted_machine.h"

namespace grivelholm::services {
namespace {

using testing::ScriptedMachine;
using testing::TempDir;

// GoogleTest builds a new fixture for each test, so screen contents, queued keys and ticks never
// carry over. The screen starts with the cursor at row 1, column 1, which some tests rely on
// without calling At.
class ScreenKeyboardTest : public ::testing::Test {
 protected:
  ScreenKeyboardTest() : m(dir.Path()), sys(m) { StartScreenKeyboard(sys); }

  void At(int row, int column) { MoveCursor(sys, row, column, NO_LOCATION); }
  // Reads the position recorded in sys.screen, not the hardware cursor in m.cursor; the two are
  // compared separately where both matter.
  std::pair<int, int> Cursor() const { return {sys.screen.row, sys.screen.column}; }

  // Members are constructed in declaration order and the constructor depends on it: m needs the
  // path of dir, and sys needs m. Reordering these fields would use an object before it exists.
  TempDir dir;
  ScriptedMachine m;
  System sys;
};

// --- writing text ---

struct PrintCase {
  // Becomes the last part of the generated test name, so it must be unique within its table and
  // hold only letters, digits and underscores.
  const char* name;
  int row, column;
  std::size_t length;
  int startRow, startColumn;  // where the first byte lands
  int endRow, endColumn;      // the cursor afterwards
  bool pendingWrap;
};

class PrintTextCases : public ScreenKeyboardTest,
                       public ::testing::WithParamInterface<PrintCase> {};

TEST_P(PrintTextCases, PlacesTextAndCursor) {
  const PrintCase& c = GetParam();
  At(c.row, c.column);
  PrintText(sys, Text(c.length, 'x'));
  EXPECT_EQ(m.video.At(c.startRow, c.startColumn).character, 'x');
  // The blank cell to the left proves that the text did not start earlier. Column 1 has no left
  // neighbour, so the check is skipped there.
  if (c.startColumn > 1) {
    EXPECT_EQ(m.video.At(c.startRow, c.startColumn - 1).character, ' ');
  }
  EXPECT_EQ(Cursor(), std::make_pair(c.endRow, c.endColumn));
  EXPECT_EQ(sys.screen.pendingWrap, c.pendingWrap);
}

// LongWraps in numbers: from column 75, six bytes fill columns 75 to 80 of row 3 and the other 75
// go to row 4, which leaves the cursor in column 76.
INSTANTIATE_TEST_SUITE_P(Rules, PrintTextCases,
                         ::testing::Values(
                             // 10 bytes at column 75 do not fit: a fresh row first.
                             PrintCase{"FreshRow", 3, 75, 10, 4, 1, 4, 11, false},
                             // 81 bytes are longer than a row: they start in place and wrap.
                             PrintCase{"LongWraps", 3, 75, 81, 3, 75, 4, 76, false},
                             // Exactly to column 80 of row 5: the cursor is on row 6 already.
                             PrintCase{"EndsInColumn80", 5, 71, 10, 5, 71, 6, 1, false},
                             // Ending in the bottom-right cell leaves the mark, not a scroll.
                             PrintCase{"BottomRight", 25, 71, 10, 25, 71, 25, 80, true}),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(ScreenKeyboardTest, ControlBytesAreGlyphsAndMoveNothing) {
  At(2, 1);
  // The explicit length keeps this safe to extend with a zero byte, at which a plain C string
  // would stop. Six bytes fill six cells, so the cursor ends in column 7 even though backspace,
  // line feed and carriage return are among them.
  PrintText(sys, Text("\x07\x08\x09\x0a\x0d\x1b", 6));
  EXPECT_EQ(m.Row(2).substr(0, 7), Text("\x07\x08\x09\x0a\x0d\x1b ", 7));
  EXPECT_EQ(Cursor(), std::make_pair(2, 7));
}

TEST_F(ScreenKeyboardTest, PendingWrapScrollsOnTheNextCharacterOrEndLine) {
  At(1, 1);
  PrintText(sys, "top");
  At(25, 80);
  PrintText(sys, "z");
  EXPECT_TRUE(sys.screen.pendingWrap);
  EXPECT_EQ(m.Row(1).substr(0, 3), "top");  // not scrolled yet
  // The mark is acted on before the byte is written: the screen scrolls, 'z' moves from row 25 to
  // row 24, and 'n' lands in column 1 of the new bottom row.
  PrintText(sys, "n");
  EXPECT_EQ(m.Row(24)[79], 'z');
  EXPECT_EQ(m.Row(25)[0], 'n');
  EXPECT_EQ(m.Row(1).substr(0, 3), "   ");

  At(25, 80);
  PrintText(sys, "q");
  EndLine(sys);
  EXPECT_EQ(m.Row(23)[79], 'q');  // one scroll for the mark, one for the line end
  EXPECT_EQ(Cursor(), std::make_pair(25, 1));
}

// Filling column 80 has already moved the cursor to row 6, so EndLine goes on to row 7 and row 6
// stays empty.
TEST_F(ScreenKeyboardTest, EndLineAfterColumn80LeavesAnEmptyRow) {
  At(5, 71);
  PrintText(sys, Text(10, 'x'));
  EndLine(sys);
  EXPECT_EQ(Cursor(), std::make_pair(7, 1));
}

TEST_F(ScreenKeyboardTest, ScrollFillsTheBottomRowInTheCurrentColour) {
  SetColor(sys, {.foreground = 4, .background = 1}, NO_LOCATION);
  At(25, 1);
  EndLine(sys);
  // Background 1 in the high four bits and foreground 4 in the low four give 0x14. Column 40 was
  // never printed to, so its colour can only come from the scroll.
  EXPECT_EQ(m.AttributeAt(25, 40), 0x14);
  EXPECT_EQ(Cursor(), std::make_pair(25, 1));
}

TEST_F(ScreenKeyboardTest, ClearScreenUsesCurrentColourAndHomes) {
  At(10, 10);
  SetColor(sys, {.foreground = 1}, NO_LOCATION);
  ClearScreen(sys);
  EXPECT_EQ(m.AttributeAt(25, 80), 0x01);
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));
  // The hardware cursor has to follow the recorded one, so both are checked after the clear.
  EXPECT_EQ(m.cursor, (platform::CursorPosition{1, 1}));
}

// --- colour and cursor ---

struct ColorCase {
  const char* name;
  std::uint8_t before;
  std::optional<int> foreground, background;
  std::uint8_t after;
};

class SetColorCases : public ScreenKeyboardTest, public ::testing::WithParamInterface<ColorCase> {};

TEST_P(SetColorCases, Attribute) {
  // Set directly so that a case can start from any attribute byte, including one with the blink
  // bit already on.
  sys.screen.attribute = GetParam().before;
  // An empty optional leaves that part of the attribute as it was: 0x17 with only foreground 4
  // becomes 0x14.
  SetColor(sys, {.foreground = GetParam().foreground, .background = GetParam().background},
           NO_LOCATION);
  EXPECT_EQ(sys.screen.attribute, GetParam().after);
}

// Foreground 20 is 16 + 4: the 16 turns into blink bit 0x80 and the 4 stays as the colour, giving
// 0x84. A background keeps only its low three bits, so 9 acts as 1 and 15 as 7. Setting only the
// background keeps blink, which is why 0x84 becomes 0x94.
INSTANTIATE_TEST_SUITE_P(Rules, SetColorCases,
                         ::testing::Values(ColorCase{"BlinkRed", 0x07, 20, {}, 0x84},
                                           ColorCase{"BlinkDropped", 0x84, 4, {}, 0x04},
                                           ColorCase{"BackgroundKept", 0x17, 4, {}, 0x14},
                                           ColorCase{"BackgroundNineActsAsOne", 0x84, {}, 9, 0x94},
                                           ColorCase{"BlinkingWhiteOnWhite", 0x07, 31, 15, 0xFF}),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(ScreenKeyboardTest, OutOfRangeArgumentsFailWithFive) {
  // Turns a thrown Failure into its number and a normal return into 0, so a call that wrongly
  // succeeds shows up as 0 against the expected 5.
  auto number = [&](auto call) {
    try {
      call();
    } catch (const Failure& f) {
      return f.number;
    }
    return 0;
  };
  // Most values here sit just outside the accepted range: foreground 31, background 15 and a delay
  // of 86400 are still valid.
  EXPECT_EQ(number([&] { SetColor(sys, {.foreground = 32}, NO_LOCATION); }), 5);
  EXPECT_EQ(number([&] { SetColor(sys, {.foreground = 1, .background = 16}, NO_LOCATION); }), 5);
  EXPECT_EQ(number([&] { SetColor(sys, {.foreground = -1}, NO_LOCATION); }), 5);
  EXPECT_EQ(number([&] { MoveCursor(sys, 26, 1, NO_LOCATION); }), 5);
  EXPECT_EQ(number([&] { MoveCursor(sys, 1, 0, NO_LOCATION); }), 5);
  EXPECT_EQ(number([&] { Delay(sys, -0.5, NO_LOCATION); }), 5);
  EXPECT_EQ(number([&] { Delay(sys, 86401, NO_LOCATION); }), 5);
  EXPECT_EQ(number([&] { RightText("abc", -1, NO_LOCATION); }), 5);
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));  // a failed move does not move
}

// Follows one failure from the throwing call to the end of the program. The location passed to
// MoveCursor must travel in the Failure and appear in the message, and the failure number becomes
// the exit status.
TEST_F(ScreenKeyboardTest, MoveCursorFailureShowsTheErrorLine) {
  At(3, 10);
  sys.screen.attribute = 0x1E;
  try {
    MoveCursor(sys, 1, 0, FailureLocation{MAIN_PART, 115});
  } catch (const Failure& f) {
    EXPECT_EQ(f.location, 115u);
    try {
      FatalError(sys, f);
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.status, 5);
    }
  }
  const std::string expected = "Error 5 at pgm-ctr: 115";
  // The cursor stood in column 10 of row 3, so the message starts on a fresh row. It is 23 bytes
  // long, which leaves the cursor in column 24.
  EXPECT_EQ(m.Row(4).substr(0, expected.size() + 1), expected + " ");
  // The error line uses 0x07 and not the 0x1E that was current when the call failed.
  EXPECT_EQ(m.AttributeAt(4, 1), 0x07);
  EXPECT_EQ(Cursor(), std::make_pair(4, static_cast<int>(expected.size()) + 1));
}

// --- Delay ---

TEST(DelayTicks, RoundsHalvesToEven) {
  // At about 18.2 ticks a second, 1 second is 18.2 ticks and gives 18, 2 seconds are 36.4 and give
  // 36, and 0.02 is about 0.36 and gives 0.
  EXPECT_EQ(DelayTicks(1), 18);
  EXPECT_EQ(DelayTicks(2), 36);
  EXPECT_EQ(DelayTicks(0.02), 0);
  EXPECT_EQ(DelayTicks(0), 0);
  // 2.5 ticks and 3.5 ticks: to the even neighbour.
  EXPECT_EQ(DelayTicks(2.5 / TICKS_PER_SECOND), 2);
  EXPECT_EQ(DelayTicks(3.5 / TICKS_PER_SECOND), 4);
  EXPECT_EQ(DelayTicks(86400), 1573040);
}

TEST_F(ScreenKeyboardTest, DelayWaitsItsTicks) {
  std::uint32_t start = m.ticks;
  Delay(sys, 1, NO_LOCATION);
  EXPECT_EQ(m.ticks - start, 18u);
}

TEST_F(ScreenKeyboardTest, KeyEndsDelayAndStaysQueued) {
  std::uint32_t start = m.ticks;
  // Two seconds would be 36 ticks, so stopping at tick 5 shows that the key ended the wait. Delay
  // only notices the key; ReadKey must still be able to take it.
  m.Type("k", start + 5);
  Delay(sys, 2, NO_LOCATION);
  EXPECT_EQ(m.ticks, start + 5);
  EXPECT_EQ(ReadKey(sys), "k");
}

// A delay that rounds to 0 ticks does not return at once: it has no time limit and ends only when
// a key comes.
TEST_F(ScreenKeyboardTest, ZeroTickDelayWaitsForAKey) {
  std::uint32_t start = m.ticks;
  m.Type("x", start + 500);
  Delay(sys, 0.02, NO_LOCATION);
  EXPECT_EQ(m.ticks, start + 500);
}

TEST_F(ScreenKeyboardTest, KeyTypedBeforeDelayDoesNotEndIt) {
  m.Type("a");  // waiting already; Delay clears the key-pressed flag
  std::uint32_t start = m.ticks;
  Delay(sys, 1, NO_LOCATION);
  EXPECT_EQ(m.ticks - start, 18u);
}

// --- keys ---

TEST_F(ScreenKeyboardTest, ReadKeyGivesOneOrTwoBytes) {
  m.Type("a");
  m.PressExtended(72);
  // The first byte may be 0xE0 instead of 0 for an extended key. ReadKey reports both kinds as a
  // zero byte followed by the scan code, here 80, which is 0x50.
  m.Press({0xE0, 80});
  EXPECT_EQ(ReadKey(sys), "a");
  EXPECT_EQ(ReadKey(sys), Text("\0\x48", 2));
  EXPECT_EQ(ReadKey(sys), Text("\0\x50", 2));
}

TEST_F(ScreenKeyboardTest, ReadKeyWithNothingComingIsEmpty) {
  m.Type("z", m.ticks + 100);
  EXPECT_EQ(ReadKey(sys), "z");  // the idle poll sleeps until the key comes
  // Something other than a key ends the idle poll: still no key, so empty text.
  m.PressBreak(m.ticks + 10);
  EXPECT_EQ(ReadKey(sys), Text{});
  // The Break from the previous call is still pending and takes effect only with another key. The
  // script has none, so the wait runs out of events.
  EXPECT_THROW(ReadKey(sys), testing::ScriptExhausted);
}

TEST_F(ScreenKeyboardTest, BreakAtPollEndsOnlyWithTheNextKey) {
  m.PressBreak();
  m.Type("q", m.ticks + 50);
  try {
    ReadKey(sys);
    FAIL() << "the program should have ended";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 0);
  }
  // The machine starts at tick 1000 and the key is due 50 ticks later.
  EXPECT_EQ(m.ticks, 1050u);                               // not before the key came
  EXPECT_THROW(m.KeyWaiting(), testing::ScriptExhausted);  // and that key was discarded
}

// --- ReadLine ---

struct LineCase {
  const char* name;
  std::vector<platform::Key> keys;  // without the final Enter
  Text line;
  Text shown;  // the row from column 1
};

// K builds an ordinary key from its character with scan code 0, and X an extended key with
// character 0 and the given scan code.
platform::Key K(char c) {
  return {static_cast<std::uint8_t>(c), 0};
}
platform::Key X(std::uint8_t scan) {
  return {0, scan};
}
std::vector<platform::Key> Keys(const std::string& s) {
  std::vector<platform::Key> keys;
  for (char c : s) keys.push_back(K(c));
  return keys;
}
// The standard library has no + for vectors; this one lets the case table append special keys to
// typed text. The first argument is taken by value, so the caller's vector is not changed.
std::vector<platform::Key> operator+(std::vector<platform::Key> a, std::vector<platform::Key> b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ReadLineCases : public ScreenKeyboardTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ReadLineCases, EditsAndEchoes) {
  const LineCase& c = GetParam();
  At(10, 1);
  SetColor(sys, {.foreground = 4}, NO_LOCATION);
  for (platform::Key key : c.keys) m.Press(key);
  m.Press(K('\r'));
  // With keepLine false, the final Enter moves the cursor to the start of the next row, hence row
  // 11 below. With keepLine true it stays behind the text.
  ReadLine(sys, "", {.questionMark = false, .keepLine = false});
  EXPECT_EQ(sys.line.bytes, c.line);
  EXPECT_EQ(m.Row(10).substr(0, c.shown.size()), c.shown);
  EXPECT_EQ(Cursor(), std::make_pair(11, 1));
  if (!c.line.empty()) {
    EXPECT_EQ(m.AttributeAt(10, 1), 0x04);
  }
}

// The blanks at the end of each shown text prove that erased cells were cleared. The Escape
// literal is split because "\x1bde" would be read as one long hex escape. Texts with a zero byte
// carry a length, since a C string would end there.
INSTANTIATE_TEST_SUITE_P(
    Editing, ReadLineCases,
    ::testing::Values(LineCase{"Plain", Keys("Smith"), "Smith", "Smith "},
                      LineCase{"Backspace", Keys("abc\b"), "ab", "ab  "},
                      LineCase{"LeftArrow", Keys("abc") + std::vector{X(75)}, "ab", "ab  "},
                      LineCase{"EscapeErasesAll",
                               Keys("abc\x1b"
                                    "de"),
                               "de", "de   "},
                      LineCase{"UpArrowIsZeroByte", Keys("a") + std::vector{X(72)}, Text("a\0", 2),
                               Text("a\0 ", 3)},
                      LineCase{"BackspaceOnEmpty", Keys("\b\bx"), "x", "x "}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(ScreenKeyboardTest, ReadLineKeepsAtMost255Bytes) {
  At(1, 1);
  // Of 300 bytes, the first 255 are kept and the rest dropped, so one backspace leaves 254. If the
  // surplus were still counted, the backspace would remove an unseen byte instead.
  m.Type(std::string(300, 'y') + "\b\r");
  ReadLine(sys, "", {.questionMark = false, .keepLine = false});
  EXPECT_EQ(sys.line.bytes, std::string(254, 'y'));
}

TEST_F(ScreenKeyboardTest, ReadLineShowsTheCursorOnlyWhileWaiting) {
  At(5, 14);
  m.cursorVisible = false;
  // Seen as each key is taken: the hardware cursor shown where the next byte goes.
  std::vector<bool> shown;
  std::vector<platform::CursorPosition> at;
  // Runs as each key is taken, which is the one moment when the state during the wait can be seen.
  // Two letters and Enter give three samples.
  m.onTakeKey = [&] {
    shown.push_back(m.cursorVisible);
    at.push_back(m.cursor);
  };
  m.Type("ab\r");
  ReadLine(sys, "", {.questionMark = false, .keepLine = false});
  EXPECT_EQ(shown, std::vector<bool>(3, true));
  EXPECT_EQ(at, (std::vector<platform::CursorPosition>{{5, 14}, {5, 15}, {5, 16}}));
  // The cursor was hidden before the call, and ReadLine must leave it hidden.
  EXPECT_FALSE(m.cursorVisible);
  EXPECT_EQ(m.Row(5).substr(13, 2), "ab");
}

TEST_F(ScreenKeyboardTest, BackspaceAtHomeDoesNothing) {
  At(1, 1);
  sys.line.bytes = "";
  m.Type("\b\r");
  ReadLine(sys, "", {.questionMark = false, .keepLine = true});
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));
}

// 'a' and 'b' fill columns 79 and 80 of row 3 and 'c' goes to row 4, column 1. The first backspace
// clears 'c'; the second must step back over the row edge to clear 'b', leaving the cursor on
// column 80.
TEST_F(ScreenKeyboardTest, BackspaceCrossesToThePreviousRow) {
  At(3, 79);
  m.Type("abc\b\b\r");
  ReadLine(sys, "", {.questionMark = false, .keepLine = true});
  EXPECT_EQ(sys.line.bytes, "a");
  EXPECT_EQ(Cursor(), std::make_pair(3, 80));
  EXPECT_EQ(m.Row(3).substr(78, 2), "a ");
  EXPECT_EQ(m.Row(4)[0], ' ');
}

TEST_F(ScreenKeyboardTest, BreakInsideReadLineEndsAtOnce) {
  At(2, 1);
  m.Type("ab");
  m.PressBreak(m.ticks + 10);
  m.Type("never\r", m.ticks + 20);
  try {
    ReadLine(sys, "", {.questionMark = false, .keepLine = false});
    FAIL();
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 0);
  }
  // Ended at the Break, 10 ticks after the start at 1000 and before the keys due at 1020. ReadKey,
  // by contrast, holds a Break until the next key.
  EXPECT_EQ(m.ticks, 1010u);
  EXPECT_TRUE(m.cursorVisible);  // the end shows the cursor again
}

TEST_F(ScreenKeyboardTest, TerminationSignalEndsReadLineWithItsStatus) {
  m.RequestTermination(15, m.ticks + 3);
  try {
    ReadLine(sys, "", {.questionMark = false, .keepLine = false});
    FAIL();
  } catch (const ProgramEnd& end) {
    // 128 plus the signal number 15, the usual shell convention for a program ended by a signal.
    EXPECT_EQ(end.status, 143);
  }
}

// --- the answer of a typed line ---

struct ItemCase {
  const char* name;
  Text line, item;
};

class NextInputItemCases : public ScreenKeyboardTest,
                           public ::testing::WithParamInterface<ItemCase> {};

TEST_P(NextInputItemCases, DropsOnlyLeadingBlanks) {
  sys.line = TypedLine{GetParam().line, 0};
  EXPECT_EQ(NextInputItem(sys), GetParam().item);
}

// Leading spaces, tabs and newlines are dropped, but commas, quotes and trailing blanks belong to
// the answer. A leading zero byte is not a blank, so the text of an extended key survives.
INSTANTIATE_TEST_SUITE_P(Answers, NextInputItemCases,
                         ::testing::Values(ItemCase{"LeadingBlanks", "  Smith", "Smith"},
                                           ItemCase{"CommaKept", "Smith, John", "Smith, John"},
                                           ItemCase{"QuotesKept", "\"a,b\"", "\"a,b\""},
                                           ItemCase{"TrailingBlanksKept", "x  ", "x  "},
                                           ItemCase{"LeadingTabAndNewline", " \t\n a, b", "a, b"},
                                           ItemCase{"Empty", "", ""},
                                           ItemCase{"ZeroByteKept", Text("\0up", 3),
                                                    Text("\0up", 3)}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// --- text ---

TEST(TextFunctions, NumberTrimRight) {
  // A number that is not negative has a blank where the minus sign would stand, so TrimLeft is
  // needed to get bare digits.
  EXPECT_EQ(NumberText(0, NO_LOCATION), " 0");
  EXPECT_EQ(NumberText(22, NO_LOCATION), " 22");
  EXPECT_EQ(NumberText(255, NO_LOCATION), " 255");
  EXPECT_EQ(NumberText(-3, NO_LOCATION), "-3");
  EXPECT_EQ(TrimLeft(" 0"), "0");
  // TrimLeft removes spaces only and stops at the tab, unlike NextInputItem, which also skips tabs
  // and newlines.
  EXPECT_EQ(TrimLeft(" \tx"), "\tx");
  EXPECT_EQ(RightText("022", 2, NO_LOCATION), "22");
  // Asking for more bytes than the text has gives the whole text and is not a failure.
  EXPECT_EQ(RightText("ab", 5, NO_LOCATION), "ab");
  EXPECT_EQ(RightText("ab", 0, NO_LOCATION), "");
  EXPECT_THROW(NumberText(1.0 / 0.0, NO_LOCATION), Failure);
}

TEST(TextFunctions, ToUpperLettersAndCodePageLetters) {
  EXPECT_EQ(ToUpper("dmprace1!"), "DMPRACE1!");
  // Bytes above 0x7F are mapped one by one, for example 0x84 to 0x8E, while 0xE1 has no capital
  // here and stays.
  EXPECT_EQ(ToUpper("\x84\x94\x81\x82\xA4\x86\x87\xE1"), "\x8E\x99\x9A\x90\xA5\x8F\x80\xE1");
  EXPECT_EQ(ToUpper(Text("\0H", 2)), Text("\0H", 2));
}

// The limit is inclusive: 32000 + 750 = 32750 bytes still join, and one byte more fails with
// number 15.
TEST(TextFunctions, JoinLimit) {
  EXPECT_EQ(Join(Text(32000, 'a'), Text(750, 'b'), NO_LOCATION).size(), 32750u);
  try {
    Join(Text(32000, 'a'), Text(751, 'b'), NO_LOCATION);
    FAIL();
  } catch (const Failure& f) {
    EXPECT_EQ(f.number, 15);
  }
  EXPECT_TRUE(TextEqual("ab", "ab"));
  // The length counts as well: a trailing zero byte makes the texts different.
  EXPECT_FALSE(TextEqual("ab", Text("ab\0", 3)));
}

struct TimeCase {
  platform::DosTime time;
  const char* text;
};

// Hundredths from 50 upward round up, and the carry must run through minutes and hours. From
// 23:59:59.60 it passes midnight and gives 00:00:00, not 24:00:00.
TEST(TextFunctions, TimeTextRoundsToTheSecond) {
  TempDir dir;
  for (TimeCase c :
       {TimeCase{{9, 5, 30, 49}, "09:05:30"}, TimeCase{{9, 5, 30, 50}, "09:05:31"},
        TimeCase{{9, 59, 59, 99}, "10:00:00"}, TimeCase{{23, 59, 59, 60}, "00:00:00"}}) {
    ScriptedMachine m(dir.Path());
    System sys(m);
    int h = c.time.hour, mi = c.time.minute, s = c.time.second, hs = c.time.hundredths;
    // The machine's clock is set in hundredths since midnight: 09:05:30.49 is 32730 seconds, so
    // 3273049.
    m.startHundredths = static_cast<std::uint32_t>(((h * 60 + mi) * 60 + s) * 100 + hs);
    EXPECT_EQ(TimeText(sys), c.text);
  }
}

TEST(TextFunctions, DateText) {
  TempDir dir;
  ScriptedMachine m(dir.Path());
  System sys(m);
  // The date is given as year, month, day, but the text puts the month first and pads month and
  // day to two digits.
  m.date = {1999, 3, 7};
  EXPECT_EQ(DateText(sys), "03-07-1999");
  m.date = {2026, 12, 22};
  EXPECT_EQ(DateText(sys), "12-22-2026");
}

}  // namespace
}  // namespace grivelholm::services
