#include "platform/ansi_console.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace grivelholm::platform {
namespace {

using namespace std::string_literals;

struct Console {
  VideoBuffer video;
  CursorPosition cursor;
  AnsiConsole driver;
  void Send(const std::string& bytes) {
    for (char c : bytes) driver.Put(static_cast<std::uint8_t>(c), video, cursor);
  }
};

struct CellCheck {
  int row;
  int column;
  std::uint8_t character;
  std::uint8_t attribute;
};

struct Case {
  const char* name;
  std::string bytes;
  CursorPosition cursor;
  std::vector<CellCheck> cells;
};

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
      {"other control bytes are glyphs",
       "\x00\x7f\x1a\x01\x0c\x0b\xff"s,
       {1, 8},
       {{1, 1, 0x00, 0x07},
        {1, 2, 0x7F, 0x07},
        {1, 3, 0x1A, 0x07},
        {1, 4, 0x01, 0x07},
        {1, 5, 0x0C, 0x07},
        {1, 6, 0x0B, 0x07},
        {1, 7, 0xFF, 0x07}}},
      {"SAUCE block after the end-of-file byte is drawn",
       "AB\x1aSAUCE00Title",
       {1, 16},
       {{1, 3, 0x1A, 0x07}, {1, 4, 'S', 0x07}, {1, 10, '0', 0x07}, {1, 15, 'e', 0x07}}},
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
      {"over-long sequence is abandoned",
       ESC + "[" + std::string(100, '1') + "m" + ESC + "[H" + ESC + "[32mA",
       {1, 2},
       {{1, 1, 'A', 0x02}, {1, 2, '1', 0x07}, {1, 37, 'm', 0x07}}},
  };
}

class AnsiConsoleCase : public ::testing::TestWithParam<Case> {};

TEST_P(AnsiConsoleCase, LeavesCellsAndCursor) {
  const Case& c = GetParam();
  Console console;
  console.Send(c.bytes);
  EXPECT_EQ(console.cursor.row, c.cursor.row);
  EXPECT_EQ(console.cursor.column, c.cursor.column);
  for (const CellCheck& check : c.cells) {
    SCOPED_TRACE(::testing::Message() << "cell " << check.row << "," << check.column);
    EXPECT_EQ(console.video.At(check.row, check.column).character, check.character);
    EXPECT_EQ(console.video.At(check.row, check.column).attribute, check.attribute);
  }
}

std::string CaseName(const ::testing::TestParamInfo<Case>& test) {
  std::string name;
  for (const char* p = test.param.name; *p != '\0'; ++p) {
    const char c = *p;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) name += c;
    if (c == ' ') name += '_';
  }
  return name + "_" + std::to_string(test.index);
}

INSTANTIATE_TEST_SUITE_P(Bytes, AnsiConsoleCase, ::testing::ValuesIn(Cases()), CaseName);

TEST(AnsiConsole, ColoursFollowTheAnsiOrder) {
  const std::uint8_t pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int i = 0; i < 8; ++i) {
    Console console;
    console.Send(ESC + "[3" + std::to_string(i) + ";4" + std::to_string(7 - i) + "m");
    EXPECT_EQ(console.driver.Attribute(), pc[i] | pc[7 - i] << 4) << i;
  }
}

TEST(AnsiConsole, OnlyTheDriversOwnColourChanges) {
  Console console;
  console.video.At(3, 3) = Cell{'Q', 0x1E};
  console.Send(ESC + "[31m" + ESC + "[5;5HX");
  EXPECT_EQ(console.video.At(3, 3), (Cell{'Q', 0x1E}));
  EXPECT_EQ(console.driver.Attribute(), 0x04);
}

TEST(AnsiConsole, DrawingAndErasingTellThePresenter) {
  Console console;
  for (const std::string& bytes :
       {"A"s, ESC + "[K", ESC + "[2J", "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"s}) {
    const std::uint64_t before = console.video.Generation();
    console.Send(bytes);
    EXPECT_GT(console.video.Generation(), before) << bytes;
  }
}

TEST(AnsiConsole, StartsFromWhereverTheSystemCursorIs) {
  Console console;
  console.cursor = CursorPosition{7, 30};
  console.Send("A");
  EXPECT_EQ(console.video.At(7, 30).character, 'A');
  // A cursor outside the screen is brought back to its edge before anything is drawn.
  console.cursor = CursorPosition{0, 99};
  console.Send("B");
  EXPECT_EQ(console.video.At(1, 80).character, 'B');
}

std::string ArtFile(const std::string& name) {
  std::ifstream in(std::string(GRIVELHOLM_SHARED_DIR) + "/art-corpus/" + name, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void RunThrough(Console& console, const std::string& art) {
  for (char c : art) {
    console.driver.Put(static_cast<std::uint8_t>(c), console.video, console.cursor);
    ASSERT_GE(console.cursor.row, 1);
    ASSERT_LE(console.cursor.row, VideoBuffer::rows);
    ASSERT_GE(console.cursor.column, 1);
    ASSERT_LE(console.cursor.column, VideoBuffer::columns);
  }
}

TEST(AnsiConsole, DrawsAnArtFileAsItWasDrawn) {
  const std::string art = ArtFile("al-yop-ansilove.ans");
  ASSERT_FALSE(art.empty());
  Console console;
  RunThrough(console, art);
  // Row 2 opens with 16 blanks and then magenta; the logo's name sits bright on row 3.
  EXPECT_EQ(console.video.At(2, 17), (Cell{'_', 0x05}));
  EXPECT_EQ(console.video.At(3, 19), (Cell{'.', 0x01}));
  EXPECT_EQ(console.video.At(3, 41), (Cell{'A', 0x0F}));
  EXPECT_EQ(console.video.At(3, 48), (Cell{'E', 0x0F}));
  // Blanks take the colour in force when they are written, here the bright one of row 2.
  EXPECT_EQ(console.video.At(3, 1), (Cell{' ', 0x0F}));
  EXPECT_EQ(console.driver.Attribute(), 0x07);
  EXPECT_EQ(console.cursor.column, 1);
}

TEST(AnsiConsole, SurvivesLargeArtFiles) {
  for (const char* name : {"itm-jd-ch01.ans", "ajs-fil-farm.ans", "x84-xks-bcmp.ans"}) {
    SCOPED_TRACE(name);
    const std::string art = ArtFile(name);
    ASSERT_FALSE(art.empty());
    Console console;
    RunThrough(console, art);
    // Whatever the art did, the driver still understands a plain request afterwards.
    console.Send(ESC + "[0m" + ESC + "[2J" + ESC + "[3;4HX");
    EXPECT_EQ(console.video.At(3, 4), (Cell{'X', 0x07}));
    EXPECT_EQ(console.video.At(1, 1), (Cell{' ', 0x07}));
  }
}

}  // namespace
}  // namespace grivelholm::platform
