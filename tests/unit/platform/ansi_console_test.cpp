#include "platform/ansi_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "support/art_files.h"
#include "support/sauce_record.h"

namespace grivelholm::platform {
namespace {

using namespace std::string_literals;

struct Console {
  VideoBuffer video;
  CursorPosition cursor;
  AnsiConsole driver;
  // A byte at a time.
  void Send(const std::string& bytes) {
    for (char c : bytes) {
      const auto byte = static_cast<std::uint8_t>(c);
      driver.Write(std::span(&byte, 1), video, cursor);
    }
  }
  // As the console channel sends a screen file: whole, then a line end.
  void SendFile(const std::string& file) {
    driver.WriteFile(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()),
                     video, cursor);
    Send("\r\n");
  }
};

// Rows and columns count from 1. The attribute holds the foreground in its low four bits, the
// background in bits 4 to 6 and blink in bit 7.
struct CellCheck {
  int row;
  int column;
  std::uint8_t character;
  std::uint8_t attribute;
};

// One stream and what it must leave. Only the listed cells are compared, so an empty list checks
// the cursor alone.
struct Case {
  const char* name;
  std::string bytes;
  CursorPosition cursor;
  std::vector<CellCheck> cells;
};

// A std::string and not a literal, so that the chains below can join it to literals with +, which
// two literals do not allow.
const std::string ESC = "\x1b";

std::vector<Case> Cases() {
  return {
      {"plain text", "AB", {1, 3}, {{1, 1, 'A', 0x07}, {1, 2, 'B', 0x07}, {1, 3, ' ', 0x07}}},
      // --- positioning ---
      {"H row;col", ESC + "[5;10HX", {5, 11}, {{5, 10, 'X', 0x07}}},
      {"f row;col", ESC + "[5;10fX", {5, 11}, {{5, 10, 'X', 0x07}}},
      {"H without parameters homes", "abc" + ESC + "[HX", {1, 2}, {{1, 1, 'X', 0x07}}},
      {"H zero is one", ESC + "[9;9H" + ESC + "[0;0HX", {1, 2}, {{1, 1, 'X', 0x07}}},
      {"H missing row", ESC + "[;7HX", {1, 8}, {{1, 7, 'X', 0x07}}},
      {"H row only", ESC + "[4HX", {4, 2}, {{4, 1, 'X', 0x07}}},
      {"H clamped to the screen", ESC + "[30;90H", {25, 80}, {}},
      {"A up", ESC + "[10;10H" + ESC + "[3A", {7, 10}, {}},
      {"A default and zero are one", ESC + "[10;10H" + ESC + "[A" + ESC + "[0A", {8, 10}, {}},
      {"A stops at the top", ESC + "[3;10H" + ESC + "[99A", {1, 10}, {}},
      {"B down", ESC + "[10;10H" + ESC + "[2B", {12, 10}, {}},
      {"B stops at the bottom, never scrolls", "T" + ESC + "[99B", {25, 2}, {{1, 1, 'T', 0x07}}},
      {"C right", ESC + "[10;10H" + ESC + "[5C", {10, 15}, {}},
      {"C stops at the edge", ESC + "[10;10H" + ESC + "[99C", {10, 80}, {}},
      {"D left", ESC + "[10;10H" + ESC + "[D", {10, 9}, {}},
      {"D stops at column 1", ESC + "[10;10H" + ESC + "[99D", {10, 1}, {}},
      {"B, C and D take zero as one",
       ESC + "[10;10H" + ESC + "[0B" + ESC + "[0C" + ESC + "[0C" + ESC + "[0D",
       {11, 11},
       {}},
      {"a move reads its first parameter only", ESC + "[10;10H" + ESC + "[2;7C", {10, 12}, {}},
      {"a move with a private marker stays",
       ESC + "[10;10H" + ESC + "[?3A" + ESC + "[=2C",
       {10, 10},
       {}},
      {"a sequence broken by a line feed on the bottom row scrolls under the cursor",
       ESC + "[25;5HX" + ESC + "[3\nY",
       {25, 7},
       {{24, 5, 'X', 0x07}, {25, 5, ' ', 0x07}, {25, 6, 'Y', 0x07}, {24, 6, ' ', 0x07}}},
      {"a sequence broken by a glyph draws it where the cursor is",
       ESC + "[5;5H" + ESC + "[3;4\xb0Z",
       {5, 7},
       {{5, 5, 0xB0, 0x07}, {5, 6, 'Z', 0x07}}},
      {"a sequence broken by a glyph in the last column wraps",
       ESC + "[1;80H" + ESC + "[3\xdbQ",
       {2, 2},
       {{1, 80, 0xDB, 0x07}, {2, 1, 'Q', 0x07}}},
      {"a sequence broken by CR returns",
       "AB" + ESC + "[1;3\rC",
       {1, 2},
       {{1, 1, 'C', 0x07}, {1, 2, 'B', 0x07}}},
      {"a sequence broken by ESC gives way to the next",
       ESC + "[31" + ESC + "[32mG",
       {1, 2},
       {{1, 1, 'G', 0x02}}},
      {"glyphs after each move land where it went",
       ESC + "[10;10HA" + ESC + "[5CB" + ESC + "[2AC" + ESC + "[3BD" + ESC + "[4DE" + ESC + "[31mF",
       {11, 17},
       {{10, 10, 'A', 0x07},
        {10, 16, 'B', 0x07},
        {8, 17, 'C', 0x07},
        {11, 18, 'D', 0x07},
        {11, 15, 'E', 0x07},
        {11, 16, 'F', 0x04}}},
      {"s and u",
       ESC + "[5;6H" + ESC + "[s" + ESC + "[20;20H" + ESC + "[uX",
       {5, 7},
       {{5, 6, 'X', 0x07}}},
      // --- erasing, in the driver's colour ---
      {"J clears everything and homes",
       ESC + "[13;40HZ" + ESC + "[44m" + ESC + "[2J",
       {1, 1},
       {{1, 1, ' ', 0x17}, {13, 40, ' ', 0x17}, {25, 80, ' ', 0x17}}},
      {"J ignores its parameter",
       ESC + "[13;40HZ" + ESC + "[1J",
       {1, 1},
       {{13, 40, ' ', 0x07}, {25, 80, ' ', 0x07}}},
      {"K clears to the end of the row",
       "ABCDE\r\nF" + ESC + "[1;3H" + ESC + "[41m" + ESC + "[K",
       {1, 3},
       {{1, 2, 'B', 0x07}, {1, 3, ' ', 0x47}, {1, 80, ' ', 0x47}, {2, 1, 'F', 0x07}}},
      // --- colours ---
      {"red", ESC + "[31mR", {1, 2}, {{1, 1, 'R', 0x04}}},
      {"bright green", ESC + "[1;32mG", {1, 2}, {{1, 1, 'G', 0x0A}}},
      {"yellow on blue", ESC + "[33;44mY", {1, 2}, {{1, 1, 'Y', 0x16}}},
      {"cyan on magenta", ESC + "[36;45mC", {1, 2}, {{1, 1, 'C', 0x53}}},
      {"blink", ESC + "[5;37;40mB", {1, 2}, {{1, 1, 'B', 0x87}}},
      {"reverse", ESC + "[7mR", {1, 2}, {{1, 1, 'R', 0x70}}},
      {"reverse keeps the bright bit on the foreground",
       ESC + "[1;31;7mR",
       {1, 2},
       {{1, 1, 'R', 0x48}}},
      {"concealed", ESC + "[34;46;8mH", {1, 2}, {{1, 1, 'H', 0x33}}},
      {"concealed bright text stays hidden", ESC + "[1;8mH", {1, 2}, {{1, 1, 'H', 0x00}}},
      {"0 resets", ESC + "[1;5;7;31;42m" + ESC + "[0mX", {1, 2}, {{1, 1, 'X', 0x07}}},
      {"no parameter resets", ESC + "[1;31m" + ESC + "[mX", {1, 2}, {{1, 1, 'X', 0x07}}},
      {"missing first parameter is 0", ESC + "[31;1m" + ESC + "[;1mX", {1, 2}, {{1, 1, 'X', 0x0F}}},
      {"22 25 27 28 are not undone",
       ESC + "[1;5;31m" + ESC + "[22;25;27;28mX",
       {1, 2},
       {{1, 1, 'X', 0x8C}}},
      {"extended colour selectors are just numbers",
       ESC + "[38;5;200mX",
       {1, 2},
       {{1, 1, 'X', 0x87}}},
      {"colour lasts across text",
       ESC + "[32mA\r\nB",
       {2, 2},
       {{1, 1, 'A', 0x02}, {2, 1, 'B', 0x02}}},
      // --- text flow ---
      {"wrap at once after column 80", ESC + "[1;80HA", {2, 1}, {{1, 80, 'A', 0x07}}},
      {"wrap continues on the next row",
       ESC + "[1;80HAB",
       {2, 2},
       {{1, 80, 'A', 0x07}, {2, 1, 'B', 0x07}}},
      {"wrap off overwrites column 80",
       ESC + "[7l" + ESC + "[1;79HABC",
       {1, 80},
       {{1, 79, 'A', 0x07}, {1, 80, 'C', 0x07}, {2, 1, ' ', 0x07}}},
      {"wrap off with =", ESC + "[=7l" + ESC + "[1;80HAB", {1, 80}, {{1, 80, 'B', 0x07}}},
      {"wrap off with ?", ESC + "[?7l" + ESC + "[1;80HAB", {1, 80}, {{1, 80, 'B', 0x07}}},
      {"wrap back on", ESC + "[?7l" + ESC + "[=7h" + ESC + "[1;80HAB", {2, 2}, {{2, 1, 'B', 0x07}}},
      {"other modes do nothing",
       ESC + "[=3h" + ESC + "[?25l" + ESC + "[1;80HAB",
       {2, 2},
       {{2, 1, 'B', 0x07}}},
      {"writing the last cell scrolls at once",
       "TOP" + ESC + "[25;80H" + ESC + "[42mZ",
       {25, 1},
       {{24, 80, 'Z', 0x27}, {25, 1, ' ', 0x27}, {25, 80, ' ', 0x27}, {1, 1, ' ', 0x07}}},
      {"LF at the bottom scrolls in the driver's colour",
       "TOP\r\nSECOND" + ESC + "[25;1H" + ESC + "[44mBOT\n",
       {25, 4},
       {{1, 1, 'S', 0x07}, {24, 1, 'B', 0x17}, {25, 1, ' ', 0x17}, {25, 80, ' ', 0x17}}},
      {"CR", "ABC\rX", {1, 2}, {{1, 1, 'X', 0x07}, {1, 2, 'B', 0x07}}},
      {"LF keeps the column", "AB\nC", {2, 4}, {{2, 3, 'C', 0x07}}},
      {"BS moves without erasing", "AB\b", {1, 2}, {{1, 2, 'B', 0x07}}},
      {"BS stops at column 1", "\b\bX", {1, 2}, {{1, 1, 'X', 0x07}}},
      {"TAB to column 9", "A\tB", {1, 10}, {{1, 2, ' ', 0x07}, {1, 9, 'B', 0x07}}},
      {"TAB from column 9 to 17", ESC + "[1;9H\tB", {1, 18}, {{1, 17, 'B', 0x07}}},
      {"TAB stops at column 80", ESC + "[1;75H\t", {1, 80}, {}},
      {"TAB at column 80 stays", ESC + "[1;80H\t", {1, 80}, {}},
      {"BEL draws nothing", "A\aB", {1, 3}, {{1, 1, 'A', 0x07}, {1, 2, 'B', 0x07}}},
      {"the end-of-file mark draws nothing and stays put", "AB\x1a", {1, 3}, {{1, 3, ' ', 0x07}}},
      {"other control bytes are glyphs",
       "\x00\x7f\x01\x0c\x0b\xff"s,
       {1, 7},
       {{1, 1, 0x00, 0x07},
        {1, 2, 0x7F, 0x07},
        {1, 3, 0x01, 0x07},
        {1, 4, 0x0C, 0x07},
        {1, 5, 0x0B, 0x07},
        {1, 6, 0xFF, 0x07}}},
      // --- what is dropped ---
      {"ESC with anything but [ drops both", ESC + "XA", {1, 2}, {{1, 1, 'A', 0x07}}},
      {"ESC ESC drops both", ESC + ESC + "[31mA", {1, 6}, {{1, 1, '[', 0x07}}},
      {"device status request", "A" + ESC + "[6nB", {1, 3}, {{1, 2, 'B', 0x07}}},
      {"unknown final byte", ESC + "[5zA", {1, 2}, {{1, 1, 'A', 0x07}}},
      {"intermediate bytes", ESC + "[1 q" + ESC + "[2$pA", {1, 2}, {{1, 1, 'A', 0x07}}},
      {"private marker on m", ESC + "[?31mA", {1, 2}, {{1, 1, 'A', 0x07}}},
      {"private marker on H", ESC + "[>5;5HA", {1, 2}, {{1, 1, 'A', 0x07}}},
      {"CR inside a sequence aborts it and still returns",
       "XY" + ESC + "[12\rA",
       {1, 2},
       {{1, 1, 'A', 0x07}, {1, 2, 'Y', 0x07}}},
      {"ESC inside a sequence starts a new one",
       ESC + "[3" + ESC + "[32mA",
       {1, 2},
       {{1, 1, 'A', 0x02}}},
      {"high byte aborts and is drawn",
       ESC + "[3\xb0mA",
       {1, 4},
       {{1, 1, 0xB0, 0x07}, {1, 2, 'm', 0x07}, {1, 3, 'A', 0x07}}},
      {"colon aborts", ESC + "[38:2mA", {1, 5}, {{1, 1, ':', 0x07}, {1, 4, 'A', 0x07}}},
      {"huge parameters saturate",
       ESC + "[99999999999999999999;99999999999999999999H" + ESC + "[4294967297D",
       {25, 1},
       {}},
      {"parameters past the sixteenth are ignored",
       ESC + "[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;31mA",
       {1, 2},
       {{1, 1, 'A', 0x0F}}},
      {"over-long sequence is dropped up to its final byte",
       ESC + "[" + std::string(100, '1') + "m" + ESC + "[32mA",
       {1, 2},
       {{1, 1, 'A', 0x02}, {1, 2, ' ', 0x07}}},
      {"over-long sequence with intermediates is dropped whole",
       "AB" + ESC + "[" + std::string(30, ';') + std::string(30, '3') + "!! 34mMANY",
       {1, 7},
       {{1, 3, 'M', 0x07}, {1, 6, 'Y', 0x07}, {1, 7, ' ', 0x07}}},
      {"the longest sequence still acts",
       ESC + "[" + std::string(61, '0') + "32mA",
       {1, 2},
       {{1, 1, 'A', 0x02}}},
      {"over-long sequence broken by CR still returns",
       "XY" + ESC + "[" + std::string(80, '2') + "\rA",
       {1, 2},
       {{1, 1, 'A', 0x07}, {1, 2, 'Y', 0x07}}},
  };
}

// Holds no state; it only ties the case type to the test below, which builds its own console.
class AnsiConsoleCase : public ::testing::TestWithParam<Case> {};

// Runs each case through both entrances of the driver, Put and Write, and holds them to the same
// expectations.
TEST_P(AnsiConsoleCase, LeavesCellsAndCursor) {
  const Case& c = GetParam();
  // Byte by byte, and in one run as the console channel sends a text.
  for (const bool atOnce : {false, true}) {
    SCOPED_TRACE(atOnce ? "at once" : "byte by byte");
    // Built inside the loop, so that colour, wrap mode or a saved cursor left by the first way
    // cannot leak into the second.
    Console console;
    if (atOnce) {
      // No file is announced here, so the driver has only the bytes themselves to go by.
      console.driver.Write(
          std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()),
          console.video, console.cursor);
    } else {
      console.Send(c.bytes);
    }
    EXPECT_EQ(console.cursor.row, c.cursor.row);
    EXPECT_EQ(console.cursor.column, c.cursor.column);
    for (const CellCheck& check : c.cells) {
      // The trace lasts for one turn of the loop, so a failure names just the cell that differs.
      SCOPED_TRACE(::testing::Message() << "cell " << check.row << "," << check.column);
      EXPECT_EQ(console.video.At(check.row, check.column).character, check.character);
      EXPECT_EQ(console.video.At(check.row, check.column).attribute, check.attribute);
    }
  }
}

// A test name from a case's description: letters and digits, spaces as underscores.
template <typename CaseType>
std::string CaseName(const ::testing::TestParamInfo<CaseType>& test) {
  // GoogleTest takes only letters, digits and underscores in such a name and wants each name in a
  // suite to be unique.
  std::string name;
  // Signs other than spaces are dropped, so "H row;col" becomes H_rowcol.
  for (const char* p = test.param.name; *p != '\0'; ++p) {
    const char c = *p;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) name += c;
    if (c == ' ') name += '_';
  }
  // The index keeps names apart once signs are dropped: "wrap off with =" and "wrap off with ?"
  // both shrink to wrap_off_with_, and only the number tells them apart.
  return name + "_" + std::to_string(test.index);
}

// The first case is listed as Bytes/AnsiConsoleCase.LeavesCellsAndCursor/plain_text_0. A case
// inserted in the middle of the table shifts the number in each name after it.
INSTANTIATE_TEST_SUITE_P(Bytes, AnsiConsoleCase, ::testing::ValuesIn(Cases()), CaseName<Case>);

// ---------------------------------------------------------------- the file's metadata

using testing::CommentLine;
using testing::SauceRecord;

// Kept apart from the text that follows it, because a hex escape takes in the hex digits after it:
// "\x1aCD" in one literal would be a single escape and not the mark, C and D.
const std::string EOF_MARK = "\x1a";

// Unlike the cell checks above, this describes the whole screen, so a stray byte of metadata on a
// lower row fails the case too.
struct ScreenCase {
  const char* name;
  std::string file;               // sent as a screen file, with the line end after it
  std::vector<std::string> rows;  // from row 1; every row after them is blank
  CursorPosition cursor;
};

// The cursor includes the line end sent after the file: "AB\r\n" and a record without a mark leave
// row 3, one step for the file's own line end and one for the added one. The same bytes can be
// text or metadata depending on where the file ends: SAU after a mark is hidden when it is the
// last thing in the file, but drawn when a line end and X come after it within the file.
std::vector<ScreenCase> ScreenCases() {
  // Judging by the cases, the arguments are the data type (1 is a character file), the flags and,
  // where given, the number of comment lines and the filling of the text fields. A count of 32
  // with no comment block before the record must hide the record alone, so the CD drawn just
  // before it stays.
  const std::string record = SauceRecord(1, 0);
  return {
      {"a lone mark at the end", "AB" + EOF_MARK, {"AB"}, {2, 1}},
      {"mark and SAUCE", "AB" + EOF_MARK + record, {"AB"}, {2, 1}},
      {"mark, COMNT of two lines, SAUCE",
       "AB" + EOF_MARK + "COMNT" + CommentLine("first comment line") +
           CommentLine("second \x1b[2J\r\n line") + SauceRecord(1, 0, 2),
       {"AB"},
       {2, 1}},
      {"two marks before SAUCE", "AB" + EOF_MARK + EOF_MARK + record, {"AB"}, {2, 1}},
      {"SAUCE fields that hold 0x1A, CR, LF, ESC and NUL do nothing",
       "AB" + EOF_MARK + SauceRecord(1, 0, 0, "\x1a\r\n\x1b[2J\x1b[44m\x1b[10;10H\0"s),
       {"AB"},
       {2, 1}},
      {"a mark inside a sequence still ends the art",
       "AB" + ESC + "[3" + EOF_MARK + record,
       {"AB"},
       {2, 1}},
      {"a mark after a lone ESC still ends the art",
       "AB" + ESC + EOF_MARK + record,
       {"AB"},
       {2, 1}},
      // Found by its place at the end, as viewers find it, when the mark is missing.
      {"SAUCE at the end without a mark", "AB\r\n" + record, {"AB"}, {3, 1}},
      {"COMNT and SAUCE at the end without a mark",
       "AB" + ("COMNT" + CommentLine("\r\n\r\nno mark")) + SauceRecord(1, 0, 1),
       {"AB"},
       {2, 1}},
      {"a comment count with no block before the record hides only the record",
       "AB" + ESC + "[1;3HCD" + SauceRecord(1, 0, 32),
       {"ABCD"},
       {2, 1}},
      {"the record's name drawn inside the art is art",
       "SAUCE00 on the screen\r\n" + SauceRecord(1, 0).substr(0, 60) + "\r\nEND",
       {"SAUCE00 on the screen", SauceRecord(1, 0).substr(0, 60), "END"},
       {4, 1}},
      // The bytes after a mark that start no metadata.
      {"text after the mark is drawn", "AB" + EOF_MARK + "CD", {"ABCD"}, {2, 1}},
      {"a false start of SAUCE is text", "AB" + EOF_MARK + "SAUCY", {"ABSAUCY"}, {2, 1}},
      {"a false start of COMNT is text", "AB" + EOF_MARK + "COMMA", {"ABCOMMA"}, {2, 1}},
      {"a false start broken by a line end", "AB" + EOF_MARK + "SAU\r\nX", {"ABSAU", "X"}, {3, 1}},
      {"an escape after the mark acts", "AB" + EOF_MARK + ESC + "[3;1HC", {"AB", "", "C"}, {4, 1}},
      {"after a record that is not the file's end, text is drawn again",
       "AB" + EOF_MARK + record + "CD",
       {"ABCD"},
       {2, 1}},
      // Cut short at the file's end: the metadata ends with the file, the line end acts.
      {"a record cut short", "AB" + EOF_MARK + record.substr(0, 90), {"AB"}, {2, 1}},
      {"a comment block cut short",
       "AB" + EOF_MARK + "COMNT" + CommentLine("one") + "SAUCE0",
       {"AB"},
       {2, 1}},
      {"a record's name cut short", "AB" + EOF_MARK + "SAU", {"AB"}, {2, 1}},
  };
}

// Gives the characters of one row without their colours. Nothing is trimmed, so the result is
// always as long as the screen is wide.
std::string RowOf(const VideoBuffer& video, int row) {
  std::string text;
  for (int column = 1; column <= VideoBuffer::columns; ++column) {
    text.push_back(static_cast<char>(video.At(row, column).character));
  }
  return text;
}

::testing::AssertionResult ScreenHolds(const VideoBuffer& video,
                                       const std::vector<std::string>& rows) {
  // Goes over the whole screen, not just the rows given, and stops at the first that differs.
  for (int row = 1; row <= VideoBuffer::rows; ++row) {
    const auto index = static_cast<std::size_t>(row - 1);
    // Rows beyond the list count as empty text, which the padding below turns into a blank row.
    std::string want = index < rows.size() ? rows[index] : "";
    // Pads to the full width so that "AB" also demands blanks in the 78 columns after it.
    want.resize(VideoBuffer::columns, ' ');
    const std::string got = RowOf(video, row);
    if (got != want) {
      // PrintToString shows control bytes as escapes, so metadata that was drawn by mistake can be
      // read in the message.
      return ::testing::AssertionFailure()
             << "row " << row << ": " << ::testing::PrintToString(got);
    }
  }
  return ::testing::AssertionSuccess();
}

class AnsiConsoleScreen : public ::testing::TestWithParam<ScreenCase> {};

// Sends each case as an announced file and then looks at more than the art: metadata holding
// colour or cursor sequences must not have acted either.
TEST_P(AnsiConsoleScreen, ShowsTheArtAndNothingOfItsMetadata) {
  const ScreenCase& c = GetParam();
  Console console;
  console.SendFile(c.file);
  EXPECT_TRUE(ScreenHolds(console.video, c.rows));
  // The cursor shows that the line end after the metadata was neither swallowed nor taken twice.
  EXPECT_EQ(console.cursor, c.cursor);
  // Nothing in the metadata changed the driver's colour.
  EXPECT_EQ(console.driver.Attribute(), 0x07);
  // The records in these cases carry flags of 0, so bit 7 must keep its blink meaning.
  EXPECT_FALSE(console.video.BrightBackgrounds());
}

INSTANTIATE_TEST_SUITE_P(Metadata, AnsiConsoleScreen, ::testing::ValuesIn(ScreenCases()),
                         CaseName<ScreenCase>);

// The same rules hold for bytes that come as a stream rather than handed over as a file.
TEST(AnsiConsole, MetadataAfterAMarkIsSkippedInAnyStream) {
  Console console;
  // Without an announcement the mark alone leads the driver into the metadata. It must leave again
  // right after the record, or the line end would be lost and C would not land on row 2.
  console.Send("AB" + EOF_MARK + "COMNT" + CommentLine("x") + SauceRecord(1, 0, 1) + "\r\nC");
  EXPECT_TRUE(ScreenHolds(console.video, {"AB", "C"}));
}

// Whatever the last file left unfinished, the next one is drawn whole from its first byte.
TEST(AnsiConsole, ARecordCutShortSwallowsNothingOfTheNextScreen) {
  const std::string full = SauceRecord(1, 0);
  for (const std::string& ending :
       {EOF_MARK + full.substr(0, 60), EOF_MARK + "SAUCE0", EOF_MARK + "SA",
        EOF_MARK + "COMNT" + "half a comment line", EOF_MARK + "COMNT" + CommentLine("x") + "SAU",
        ESC + "[12;", ESC + "[" + std::string(70, '1'), ESC}) {
    SCOPED_TRACE(::testing::PrintToString(ending));
    for (bool asFile : {true, false}) {
      SCOPED_TRACE(asFile ? "sent as a file" : "sent as bytes, then the next file");
      Console console;
      if (asFile) {
        console.SendFile("FIRST" + ending);
      } else {
        console.Send("FIRST" + ending + "\r\n");
      }
      console.SendFile(ESC + "[3;1HSECOND");
      EXPECT_EQ(RowOf(console.video, 3).substr(0, 7), "SECOND ");
      EXPECT_EQ(console.cursor, (CursorPosition{4, 1}));
    }
  }
}

// ---------------------------------------------------------------- iCE colours

TEST(AnsiConsole, TheRecordOfACharacterFileDecidesWhatBit7Means) {
  // Pairs the end of a file with the meaning bit 7 must have once that file has been shown.
  struct BlinkCase {
    const char* name;
    std::string fileEnd;
    bool brightBackgrounds;
  };
  // Bit 0 of the flags asks for bright backgrounds: 0x13 has it among others, 0x12 does not. It
  // counts only in a record of data type 1. The record cut to 110 bytes already contains its flags
  // byte, at offset 105, but must have no effect because it is not complete.
  const std::vector<BlinkCase> cases = {
      {"non-blink flag", EOF_MARK + SauceRecord(1, 0x01), true},
      {"other flags beside it", EOF_MARK + SauceRecord(1, 0x13), true},
      {"after a comment block", EOF_MARK + "COMNT" + CommentLine("ice") + SauceRecord(1, 0x01, 1),
       true},
      {"without a mark before the record", SauceRecord(1, 0x01), true},
      {"flag clear", EOF_MARK + SauceRecord(1, 0x12), false},
      {"not a character file", EOF_MARK + SauceRecord(5, 0x01), false},
      {"record cut short", EOF_MARK + SauceRecord(1, 0x01).substr(0, 110), false},
      {"no record", "just art", false},
  };
  for (const BlinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    Console console;
    // Blink gives 0x80, a red background 0x40 and the default foreground 7, so the cell is 0xC7
    // under either meaning of bit 7.
    console.SendFile(ESC + "[5;41mX" + c.fileEnd);
    EXPECT_EQ(console.video.BrightBackgrounds(), c.brightBackgrounds);
    // Only the meaning changes: the cell keeps the attribute it was drawn with.
    EXPECT_EQ(console.video.At(1, 1), (Cell{'X', 0xC7}));
  }
}

// A record that is not at the end of what is sent, after a mark, still says what it says.
TEST(AnsiConsole, ARecordInTheStreamSetsBrightBackgroundsWhenComplete) {
  Console console;
  // A record is 128 bytes long. With 127 sent the flag has gone by, but it may not act before the
  // record is known to be whole.
  console.Send("X" + EOF_MARK + SauceRecord(1, 0x01).substr(0, 127));
  EXPECT_FALSE(console.video.BrightBackgrounds());
  // Sends the one byte still missing.
  console.Send(SauceRecord(1, 0x01).substr(127));
  EXPECT_TRUE(console.video.BrightBackgrounds());
}

// The meaning of bit 7 belongs to the file on show, so announcing a file must set it back before
// the new file's own record is considered.
TEST(AnsiConsole, EachFileStartsWithBlinkWhateverTheOneBeforeAsked) {
  Console console;
  console.SendFile("ICE" + EOF_MARK + SauceRecord(1, 0x01));
  ASSERT_TRUE(console.video.BrightBackgrounds());
  // Taken while bright backgrounds are on, to be compared after the next file has turned them off.
  const std::uint64_t before = console.video.Generation();
  console.SendFile("PLAIN");
  EXPECT_FALSE(console.video.BrightBackgrounds());
  EXPECT_GT(console.video.Generation(), before) << "the presenter must repaint";
  console.SendFile("ICE" + EOF_MARK + SauceRecord(1, 0x01));
  // Announces an empty span and sends only the line end. The reset therefore has to happen in the
  // announcement itself, as there is no byte of art to trigger it.
  console.SendFile("");
  EXPECT_FALSE(console.video.BrightBackgrounds()) << "an empty file blinks too";
}

TEST(AnsiConsole, ColoursFollowTheAnsiOrder) {
  // Indexed by the ANSI colour number. The two orders swap the bits for red and blue, so ANSI 1
  // (red) is PC 4 and ANSI 4 (blue) is PC 1.
  const std::uint8_t pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int i = 0; i < 8; ++i) {
    Console console;
    console.Send(ESC + "[3" + std::to_string(i) + ";4" + std::to_string(7 - i) + "m");
    // The shift binds tighter than the or. For i = 1 the stream is 31;46, which gives 4 in front
    // and 3 behind, 0x34.
    EXPECT_EQ(console.driver.Attribute(), pc[i] | pc[7 - i] << 4) << i;
  }
}

TEST(AnsiConsole, OnlyTheDriversOwnColourChanges) {
  Console console;
  // Written straight into screen memory, past the driver, so the cell has a colour the driver
  // never set. A colour change may touch only what is drawn after it.
  console.video.At(3, 3) = Cell{'Q', 0x1E};
  console.Send(ESC + "[31m" + ESC + "[5;5HX");
  EXPECT_EQ(console.video.At(3, 3), (Cell{'Q', 0x1E}));
  EXPECT_EQ(console.driver.Attribute(), 0x04);
}

TEST(AnsiConsole, DrawingAndErasingTellThePresenter) {
  Console console;
  // One console serves all the steps, so each starts from what the step before left. The erase to
  // the end of the row meets cells that are blank already and must still count as a change.
  for (const std::string& bytes :
       {"A"s, ESC + "[K", ESC + "[2J", "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"s}) {
    const std::uint64_t before = console.video.Generation();
    console.Send(bytes);
    EXPECT_GT(console.video.Generation(), before) << bytes;
  }
}

TEST(AnsiConsole, StartsFromWhereverTheSystemCursorIs) {
  Console console;
  // Moves the cursor behind the driver's back. The driver must take its position from the cursor
  // it is handed and not from where it last drew.
  console.cursor = CursorPosition{7, 30};
  console.Send("A");
  EXPECT_EQ(console.video.At(7, 30).character, 'A');
  // A cursor outside the screen is brought back to its edge before anything is drawn.
  console.cursor = CursorPosition{0, 99};
  // Row 0 becomes 1 and column 99 becomes 80, each brought to its nearest edge on its own.
  console.Send("B");
  EXPECT_EQ(console.video.At(1, 80).character, 'B');
}

// ---------------------------------------------------------------- art files

// Art files as a collection: our own fixtures, or the third-party scene art, which a tree
// may lack. Each holds what the same tests need.
struct ArtFiles {
  const char* name;
  bool thirdParty;
  // SGR only, no record: cells it must leave, then the colour reset and a line end.
  const char* sgrOnly;
  std::vector<CellCheck> sgrOnlyCells;
  // Far past the screen file limit (an animation, a megascroller), and a small one.
  std::vector<const char*> large;
  // Those whose cells tools/screen_cells.py read off their bytes.
  std::vector<const char*> withCells;
  std::size_t atLeast;  // files in the collection's directory

  std::filesystem::path Art(std::string_view file) const {
    return thirdParty ? testing::ThirdPartyArt(file) : testing::FixtureArt(file);
  }
  std::filesystem::path Cells(std::string_view file) const {
    return thirdParty ? testing::ThirdPartyScreen(file) : testing::FixtureScreen(file);
  }
};

void PrintTo(const ArtFiles& files, std::ostream* out) {
  *out << files.name;
}

std::vector<ArtFiles> EveryArtCollection() {
  return {
      {"OurFixtures",
       false,
       "sgr-only.ans",
       // Row 2 opens with 16 blanks and then magenta, bright at its end; row 3's blanks take
       // that bright magenta, the colour in force when they are written.
       {{2, 16, ' ', 0x07},
        {2, 17, '_', 0x05},
        {2, 61, '_', 0x0D},
        {3, 1, ' ', 0x0D},
        {3, 3, '.', 0x01},
        {3, 20, 'G', 0x0F},
        {3, 42, 'a', 0x03},
        {4, 13, '*', 0x0D}},
       {"animation.ans", "megascroller.ans", "sauce-after-eof.ans"},
       {"sauce-after-eof.ans", "sauce-without-eof.ans", "ice-colours.ans", "sgr-only.ans",
        "glyphs.ans", "megascroller.ans", "animation.ans", "at-the-limit.ans", "ice-wraps.ans"},
       9},
      {"ThirdPartyArt",
       true,
       "al-yop-ansilove.ans",
       // Row 2 opens with 16 blanks and then magenta; the logo's name sits bright on row 3;
       // blanks take the colour in force when they are written, the bright one of row 2.
       {{2, 17, '_', 0x05},
        {3, 19, '.', 0x01},
        {3, 41, 'A', 0x0F},
        {3, 48, 'E', 0x0F},
        {3, 1, ' ', 0x0F}},
       {"itm-jd-ch01.ans", "ajs-fil-farm.ans", "x84-xks-bcmp.ans"},
       {"x84-xks-bcmp.ans", "x84-jah-menu.ans", "rtx-zii-rtxt.ans"},
       10},
  };
}

class AnsiConsoleArt : public ::testing::TestWithParam<ArtFiles> {
 protected:
  void SetUp() override {
    if (GetParam().thirdParty && !testing::HaveThirdPartyArt()) {
      GTEST_SKIP() << testing::NO_THIRD_PARTY_ART;
    }
  }
  std::string Read(std::string_view file) const {
    const std::string bytes = testing::FileBytes(GetParam().Art(file));
    EXPECT_FALSE(bytes.empty()) << GetParam().Art(file);
    return bytes;
  }
};

void RunThrough(Console& console, const std::string& art) {
  for (char c : art) {
    const auto byte = static_cast<std::uint8_t>(c);
    console.driver.Write(std::span(&byte, 1), console.video, console.cursor);
    ASSERT_GE(console.cursor.row, 1);
    ASSERT_LE(console.cursor.row, VideoBuffer::rows);
    ASSERT_GE(console.cursor.column, 1);
    ASSERT_LE(console.cursor.column, VideoBuffer::columns);
  }
}

TEST_P(AnsiConsoleArt, DrawsAnArtFileAsItWasDrawn) {
  Console console;
  RunThrough(console, Read(GetParam().sgrOnly));
  for (const CellCheck& check : GetParam().sgrOnlyCells) {
    SCOPED_TRACE("row " + std::to_string(check.row) + " column " + std::to_string(check.column));
    EXPECT_EQ(console.video.At(check.row, check.column), (Cell{check.character, check.attribute}));
  }
  EXPECT_EQ(console.driver.Attribute(), 0x07);
  EXPECT_EQ(console.cursor.column, 1);
}

TEST_P(AnsiConsoleArt, SurvivesLargeArtFiles) {
  for (const char* name : GetParam().large) {
    SCOPED_TRACE(name);
    Console console;
    RunThrough(console, Read(name));
    // Whatever the art did, the driver still understands a plain request afterwards.
    console.Send(ESC + "[0m" + ESC + "[2J" + ESC + "[3;4HX");
    EXPECT_EQ(console.video.At(3, 4), (Cell{'X', 0x07}));
    EXPECT_EQ(console.video.At(1, 1), (Cell{' ', 0x07}));
  }
}

// Sent as the console channel sends a screen file, each leaves every cell, the cursor and
// the meaning of bit 7 that a reader written apart from the driver finds in its bytes: the
// record and comment block hidden, wraps at column 80, scrolling, NUL and control glyphs.
TEST_P(AnsiConsoleArt, LeavesTheCellsReadOffItsBytesApartFromTheDriver) {
  for (const char* name : GetParam().withCells) {
    SCOPED_TRACE(name);
    const std::string stem(name, std::string_view(name).size() - 4);
    const testing::ScreenCells want = testing::ReadScreenCells(GetParam().Cells(stem + ".cells"));
    ASSERT_TRUE(want.complete) << GetParam().Cells(stem + ".cells");
    Console console;
    console.SendFile(Read(name));
    int wrong = 0;
    for (int row = 1; row <= VideoBuffer::rows; ++row) {
      for (int column = 1; column <= VideoBuffer::columns; ++column) {
        const Cell got = console.video.At(row, column);
        const auto cell = want.At(row, column);
        const Cell expected{static_cast<std::uint8_t>(cell >> 8), static_cast<std::uint8_t>(cell)};
        if (!(got == expected) && ++wrong <= 5) {
          ADD_FAILURE() << "row " << row << " column " << column << ": " << int{got.character}
                        << "/" << int{got.attribute} << " instead of " << int{expected.character}
                        << "/" << int{expected.attribute};
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(console.cursor, (CursorPosition{want.cursorRow, want.cursorColumn}));
    EXPECT_EQ(console.video.BrightBackgrounds(), want.brightBackgrounds);
  }
}

// ---------------------------------------------------------------- bytes in runs

// What the driver leaves: every cell, the cursor, the colour and what bit 7 means.
struct Picture {
  // Holds copies, so two pictures can be compared after the consoles that made them are gone.
  VideoBuffer video;
  CursorPosition cursor;
  std::uint8_t attribute = 0;
};

// The bytes of a screen file and a line end as a stream, twice over, so that the second
// starts from what the first left; each time cut into runs whose lengths `nextRun` gives.
Picture SendInRuns(const std::string& file, const std::function<std::size_t()>& nextRun) {
  Picture picture;
  AnsiConsole driver;
  const std::string sent = file + "\r\n";
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(sent.data()), sent.size());
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t run = std::min(std::max<std::size_t>(1, nextRun()), bytes.size() - at);
      driver.Write(bytes.subspan(at, run), picture.video, picture.cursor);
      at += run;
    }
  }
  picture.attribute = driver.Attribute();
  return picture;
}

// The same, as the console channel sends it: the file whole, then a line end.
Picture SendAsScreenFile(const std::string& file) {
  Console console;
  for (int pass = 0; pass < 2; ++pass) console.SendFile(file);
  return Picture{console.video, console.cursor, console.driver.Attribute()};
}

// The file as a stream needs it for its metadata to be skipped as a screen file's is: with an
// end-of-file mark before the SAUCE record and comment block at its end, where it has none.
std::string MarkedBeforeItsMetadata(const std::string& file) {
  constexpr std::size_t RECORD = 128;
  if (file.size() < RECORD || file.compare(file.size() - RECORD, 7, "SAUCE00") != 0) return file;
  std::size_t metadata = file.size() - RECORD;
  const auto lines = static_cast<std::uint8_t>(file[metadata + 104]);
  const std::size_t block = 5 + std::size_t{lines} * 64;
  if (lines != 0 && metadata >= block && file.compare(metadata - block, 5, "COMNT") == 0) {
    metadata -= block;
  }
  if (metadata > 0 && file[metadata - 1] == EOF_MARK[0]) return file;
  return file.substr(0, metadata) + EOF_MARK + file.substr(metadata);
}

::testing::AssertionResult SamePicture(const Picture& a, const Picture& b) {
  // Compares cells first, then the cursor, the colour and the meaning of bit 7, and reports the
  // first difference. The generation count is left out, because the pictures need only look alike.
  for (int row = 1; row <= VideoBuffer::rows; ++row) {
    for (int column = 1; column <= VideoBuffer::columns; ++column) {
      const Cell& x = a.video.At(row, column);
      const Cell& y = b.video.At(row, column);
      if (!(x == y)) {
        // The braces turn the bytes into numbers; as they stand they would be printed as
        // characters.
        return ::testing::AssertionFailure()
               << "row " << row << " column " << column << ": " << int{x.character} << "/"
               << int{x.attribute} << " against " << int{y.character} << "/" << int{y.attribute};
      }
    }
  }
  if (!(a.cursor == b.cursor)) return ::testing::AssertionFailure() << "the cursor differs";
  if (a.attribute != b.attribute) return ::testing::AssertionFailure() << "the colour differs";
  if (a.video.BrightBackgrounds() != b.video.BrightBackgrounds()) {
    return ::testing::AssertionFailure() << "bit 7 means something else";
  }
  return ::testing::AssertionSuccess();
}

// The collection's files, with our own sample screens.
std::vector<std::filesystem::path> EveryArtFile(const ArtFiles& collection) {
  std::vector<std::filesystem::path> files;
  std::vector<std::filesystem::path> folders{collection.Art("")};
  if (!collection.thirdParty) folders.emplace_back(GRIVELHOLM_ART_DIR);
  for (const auto& folder : folders) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() == ".ans") files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The console channel hands the driver a whole screen file at once; the driver must draw
// from it exactly what it draws from the same bytes one at a time, or in runs of any length.
TEST_P(AnsiConsoleArt, EveryArtFileGivesTheSameScreenWhetherItsBytesComeOneByOneOrInRuns) {
  const std::vector<std::filesystem::path> files = EveryArtFile(GetParam());
  ASSERT_GE(files.size(), GetParam().atLeast);
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const std::string file = testing::FileBytes(path);
    ASSERT_FALSE(file.empty());
    const std::string stream = MarkedBeforeItsMetadata(file);
    const Picture oneByOne = SendInRuns(stream, [] { return 1; });
    EXPECT_TRUE(SamePicture(SendAsScreenFile(file), oneByOne)) << "as a screen file";
    std::mt19937 random(7);
    const std::pair<const char*, std::function<std::size_t()>> cuts[] = {
        {"whole", [] { return SIZE_MAX; }},
        {"runs of 2", [] { return 2; }},
        {"runs of 5", [] { return 5; }},
        {"runs of 64", [] { return 64; }},
        {"runs of 4096", [] { return 4096; }},
        {"random runs", [&random] { return std::size_t{1} + random() % 90; }},
    };
    for (const auto& [name, nextRun] : cuts) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(SamePicture(SendInRuns(stream, nextRun), oneByOne));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, AnsiConsoleArt, ::testing::ValuesIn(EveryArtCollection()),
                         [](const ::testing::TestParamInfo<ArtFiles>& test) {
                           return std::string(test.param.name);
                         });

// A sequence read again acts exactly as it did the first time, and none as another that
// differs from it in a byte.
TEST(AnsiConsoleRuns, ASequenceReadBeforeActsAsItDidTheFirstTime) {
  // Includes empty and missing numbers, private markers, a colon, an intermediate blank and
  // leading zeros, so that sequences which look alike but act differently all come up.
  const char* const parameters[] = {"",        "5",       "12",       "1;31", "0;1;33",
                                    "1;33;44", "10;20;3", "1;2;3;44", ";",    "7",
                                    "?7",      "=7",      "1:31",     "31 ",  "0000031"};
  const char* const finals[] = {"m", "C", "A", "D", "B", "H", "f", "K", "s", "u", "h", "l", "J"};
  for (const char* finalByte : finals) {
    for (const char* parameter : parameters) {
      // With 5 and C the cursor goes from column 40 to 45 and X is drawn there, then from 46 to 51
      // for Y. Both glyphs have the attribute 0x42, green on red, unless the sequence itself
      // changes it.
      const std::string sequence = ESC + "[" + parameter + finalByte;
      SCOPED_TRACE("ESC [" + std::string(parameter) + finalByte);
      // Its first time, then again, each followed by a glyph to show where it left the
      // cursor and in what colour; the blanks let the second be read as the first was.
      const std::string bytes = ESC + "[10;40H" + ESC + "[0;32;41m" + sequence + "X" + sequence +
                                "Y" + std::string(10, ' ');
      const Picture oneByOne = SendInRuns(bytes, [] { return 1; });
      EXPECT_TRUE(SamePicture(SendInRuns(bytes, [] { return SIZE_MAX; }), oneByOne));
    }
  }
}

// A sequence right after a run of glyphs is found only where it is, whatever number of
// glyphs comes before it, and not in bytes that only look like one.
TEST(AnsiConsoleRuns, ASequenceAfterGlyphsIsReadAsOnItsOwn) {
  // Some of these only resemble a colour sequence: in ESC x[m the ESC and the x are dropped and [m
  // is drawn as text.
  const std::string tails[] = {ESC + "[[",   ESC + "([",          ESC + "x[m",
                               ESC + "[?7h", ESC + "[1;2;3;4;5m", ESC + "[12345678m",
                               ESC + "[5C",  ESC + "[31m",        ESC + "[" + ESC + "[m",
                               ESC + "\r[m", ESC + "[0;1;33m"};
  std::string learnt;
  // The line ends give each tail a fresh row start, so that one tail's leftovers do not run
  // straight into the next.
  for (const std::string& tail : tails) learnt += tail + "\r\n";
  // Zero to nine glyphs put the start of the sequence at ten different distances from the start of
  // the run of glyphs.
  for (int glyphs = 0; glyphs <= 9; ++glyphs) {
    for (const std::string& tail : tails) {
      // The loop variable refers into the array, so subtracting the array's start gives the number
      // of the case.
      SCOPED_TRACE(::testing::Message() << glyphs << " glyphs, then case " << (&tail - tails));
      // Every sequence once, so that the driver knows each; then the glyphs and one again.
      const std::string bytes = learnt + std::string(static_cast<std::size_t>(glyphs), 'g') + tail +
                                "[m" + std::string(16, 'z');
      // The [m after the tail has no ESC of its own, so after a finished sequence such as ESC [31m
      // it is two red glyphs and must not be taken for a reset.
      const Picture oneByOne = SendInRuns(bytes, [] { return 1; });
      EXPECT_TRUE(SamePicture(SendInRuns(bytes, [] { return SIZE_MAX; }), oneByOne));
    }
  }
}

// Glyphs are drawn eight at a time where the row has room: every byte, at every place among
// them, as many of it in a row, and with the row's end at every distance, draws exactly as it
// does when it comes on its own.
TEST(AnsiConsoleRuns, EveryByteAmongGlyphsDrawsAsItDoesOnItsOwn) {
  // Glyphs from both ends of the table and its middle, none of them a control.
  const std::string around =
      "\xdb g\x7f\x80\xff\xb0~ \xfe"
      "A!\xde";
  const int columns[] = {1, 2, 60, 64, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80};
  for (int byte = 0; byte < 256; ++byte) {
    for (int place = 0; place <= 9; ++place) {
      for (const int column : columns) {
        std::string glyphs = around + around;
        // At the last place, a run of the byte alone.
        if (place == 9) {
          glyphs = std::string(17, static_cast<char>(byte));
        } else {
          glyphs[static_cast<std::size_t>(place)] = static_cast<char>(byte);
        }
        const std::string bytes = ESC + "[3;" + std::to_string(column) + "H" + ESC + "[1;33;44m" +
                                  glyphs + ESC + "[0m" + "z";
        const Picture oneByOne = SendInRuns(bytes, [] { return 1; });
        if (!SamePicture(SendInRuns(bytes, [] { return SIZE_MAX; }), oneByOne)) {
          ADD_FAILURE() << "byte " << byte << " at place " << place << " from column " << column;
        }
      }
    }
  }
}

// ---------------------------------------------------------------- the same file again

struct AgainCase {
  const char* name;
  std::string file;
  std::function<void(Console&)> between;  // done to the screen before the second pass
  // The last case puts 1mB here: the file stops at ESC [3 and these bytes complete it to ESC [31m.
  // A driver that skips reading a known file must still be left inside the open sequence.
  std::string after = "\r\n";             // what the console channel sends after the file
};

// Two passes of the menu: the screen cleared and the file sent, then `between`, then the
// same again. `forget` makes the driver read the second pass as a file it never saw.
Picture TwoPasses(const AgainCase& c, bool forget, std::uint64_t& wholeFills) {
  Console console;
  for (int pass = 0; pass < 2; ++pass) {
    console.video.Fill(DEFAULT_ATTRIBUTE);
    console.cursor = CursorPosition{1, 1};
    if (pass == 1) {
      c.between(console);
      if (forget) console.driver.WriteFile({}, console.video, console.cursor);
    }
    const std::string& file = c.file;
    console.driver.WriteFile(
        std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), console.video,
        console.cursor);
    console.Send(c.after);
  }
  wholeFills = console.video.WholeFills();
  return Picture{console.video, console.cursor, console.driver.Attribute()};
}

// The same file sent again over the same screen leaves what it left the first time, without
// being read again; anything that makes the start differ has it drawn anew.
TEST(AnsiConsoleAgain, TheSameFileLeavesWhatDrawingItAnewWouldLeave) {
  const auto nothing = [](Console&) {};
  const std::vector<AgainCase> cases = {
      {"the same start", ESC + "[5;10H" + ESC + "[1;33;44mMENU" + ESC + "[0m", nothing},
      {"real art", testing::FileBytes(testing::FixtureArt("sgr-only.ans")), nothing},
      {"art that erases the screen twice", "AB" + ESC + "[2JC" + ESC + "[44m" + ESC + "[2JD",
       nothing},
      {"bright backgrounds", ESC + "[5;41mX" + EOF_MARK + SauceRecord(1, 0x01), nothing},
      {"art that sets its own modes", ESC + "[?7l" + ESC + "[1;80HAB" + ESC + "[32m" + ESC + "[s",
       nothing},
      {"a cell the art leaves alone", ESC + "[1;1HAB",
       [](Console& c) {
         c.video.At(10, 10) = Cell{'Q', 0x1E};
       }},
      {"another cursor", "X" + ESC + "[2CY",
       [](Console& c) {
         c.cursor = CursorPosition{5, 5};
       }},
      {"another colour", "X", [](Console& c) { c.Send(ESC + "[31m"); }},
      {"wrap off", ESC + "[1;80HAB", [](Console& c) { c.Send(ESC + "[?7l"); }},
      {"another saved cursor", ESC + "[uX",
       [](Console& c) {
         c.Send(ESC + "[5;5H" + ESC + "[s");
         c.cursor = CursorPosition{1, 1};
       }},
      {"a file that ends inside a sequence", "A" + ESC + "[3", nothing, "1mB" + ESC + "[0m\r\n"},
  };
  for (const AgainCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t fills = 0;
    std::uint64_t fillsAnew = 0;
    const Picture again = TwoPasses(c, false, fills);
    const Picture anew = TwoPasses(c, true, fillsAnew);
    EXPECT_TRUE(SamePicture(again, anew));
    EXPECT_EQ(fills, fillsAnew) << "the presenter must see every erased screen";
  }
}

// Every place a run can end, in bytes that hold every kind of sequence and control.
TEST(AnsiConsoleRuns, ARunMayEndAnywhere) {
  const std::string bytes =
      ESC + "[1;33;44mAB" + ESC + "[5;70H" + "CDEFGHIJKLMNOPQ\r\n" + ESC + "[?7l" + ESC + "[s" +
      ESC + "[3A" + ESC + "[12CR" + ESC + "[u" + ESC + "[=7h" + ESC + "[0;5;7;8;31;42m\tT\b" + ESC +
      "[99999;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17m" + ESC + "[1 q" + ESC + "(0" + ESC + "[K" +
      ESC + "[" + std::string(70, '1') + "mX" + ESC + "[2J" + ESC + "[25;80Hxy\n\n" + ESC + "[12";
  const Picture oneByOne = SendInRuns(bytes, [] { return 1; });
  EXPECT_TRUE(SamePicture(SendAsScreenFile(bytes), oneByOne)) << "as a screen file";
  for (std::size_t cut = 1; cut < bytes.size() + 2; ++cut) {
    SCOPED_TRACE(cut);
    bool first = true;
    const Picture twoRuns = SendInRuns(bytes, [&first, cut] {
      const bool wasFirst = first;
      first = !first;
      return wasFirst ? cut : SIZE_MAX;
    });
    EXPECT_TRUE(SamePicture(twoRuns, oneByOne));
  }
}

}  // namespace
}  // namespace grivelholm::platform
