// The screen files on a real terminal: drawn by the console driver, read anew on every pass,
// limited in size, created when missing, and found on drive C:.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "support/art_files.h"
#include "terminal/program_fixture.h"

namespace grivelholm::terminal {
namespace {

namespace fs = std::filesystem;

class ScreenFilesTest : public ProgramTest {
 protected:
  // The program with `art` as its menu and its standard output going to stdout.bin, ended
  // with E at the menu.
  std::unique_ptr<PtySession> EndedWithStdoutToAFile(const std::string& art) {
    WriteFile(dir / "appansi.ans", art);
    SessionOptions o = Options();
    o.stdoutFile = dir / "stdout.bin";
    auto s = Start(o);
    s->Send("E");
    EXPECT_TRUE(s->WaitForExit());
    return s;
  }
};

// Cells read off the files' bytes, drawn the way the DOS console driver draws them (bold
// makes the foreground bright; ESC[nC moves without painting).
struct ArtCell {
  int row;
  int column;
  unsigned char cp437;
  int fg;
  int bg;
};
struct ArtCase {
  const char* file;
  std::vector<ArtCell> cells;
};

// Scene art as a collection: our own fixtures, or the third-party art, which a tree may lack.
// Each names a file for every kind the tests show.
struct SceneArt {
  const char* name;
  bool thirdParty;
  const char* sauceAfterMark;    // a record after the end-of-file mark
  const char* sauceWithoutMark;  // a record (and a comment block) with no mark before it
  const char* ice;               // iCE colours asked for in the record, and SGR 5
  ArtCase sgrOnly;               // SGR only, no record
  ArtCase blocks;                // block glyphs placed with ESC[nC, dark grey as ESC[1;30m

  fs::path Art(std::string_view file) const {
    return thirdParty ? testing::ThirdPartyArt(file) : testing::FixtureArt(file);
  }
  testing::ScreenCells Cells(std::string_view file) const {
    const std::string cellsFile = std::string(file.substr(0, file.size() - 4)) + ".cells";
    const fs::path path =
        thirdParty ? testing::ThirdPartyScreen(cellsFile) : testing::FixtureScreen(cellsFile);
    testing::ScreenCells cells = testing::ReadScreenCells(path);
    EXPECT_TRUE(cells.complete) << path;
    return cells;
  }
};

void PrintTo(const SceneArt& art, std::ostream* out) {
  *out << art.name;
}

const SceneArt OUR_FIXTURES = {
    "OurFixtures",
    false,
    "sauce-after-eof.ans",
    "sauce-without-eof.ans",
    "ice-colours.ans",
    // Row 1 is empty, 16 blanks open row 2, bright magenta at its end.
    {"sgr-only.ans",
     {{2, 17, '_', 5, 0}, {2, 61, '_', 13, 0}, {3, 3, '.', 1, 0}, {3, 20, 'G', 15, 0}}},
    // Six empty rows, an envelope placed with ESC[nC, its flap drawn over after ESC[A.
    {"sauce-after-eof.ans",
     {{7, 50, ' ', 7, 0},
      {7, 51, 0xDC, 8, 0},
      {7, 62, 0xDC, 8, 0},
      {8, 46, 0xB2, 8, 0},
      {8, 47, 0xB1, 7, 1},
      {9, 48, '\\', 15, 1},
      {9, 65, '/', 15, 1},
      {13, 46, 0xDF, 8, 0},
      {14, 5, 'm', 14, 0},
      {14, 22, '-', 7, 0}}},
};
const SceneArt THIRD_PARTY_ART = {
    "ThirdPartyArt",
    true,
    "x84-xks-bcmp.ans",
    "x84-jah-menu.ans",
    "rtx-zii-rtxt.ans",
    // SGR only, ASCII glyphs: row 1 is empty, 16 blanks open row 2.
    {"al-yop-ansilove.ans",
     {{2, 17, '_', 5, 0}, {2, 61, '_', 13, 0}, {3, 19, '.', 1, 0}, {3, 41, 'A', 15, 0}}},
    // Block glyphs placed with ESC[nC after six empty rows; ESC[1;30m is dark grey.
    {"x84-xks-bcmp.ans",
     {{7, 50, ' ', 7, 0},
      {7, 51, 0xDC, 8, 0},
      {7, 56, 0xB1, 8, 0},
      {7, 62, 0xDE, 8, 0},
      {8, 46, 0xB2, 8, 0},
      {9, 14, 'b', 7, 0},
      {9, 24, 0xDC, 15, 0},
      {9, 31, 0xB2, 15, 7}}},
};

// Shows the case's file as the menu, checks its cells, and ends with E.
void CheckArt(const ArtCase& c, PtySession& s) {
  // The report comes first, and its text may stand where the art has a glyph.
  s.WaitUntil(
      [&](const PtySession& t) {
        return std::all_of(c.cells.begin(), c.cells.end(), [&](const ArtCell& cell) {
          return Cp437FromUnicode(t.CellAt(cell.row, cell.column).glyph) == cell.cp437;
        });
      },
      "the art");
  for (const ArtCell& cell : c.cells) {
    SCOPED_TRACE("row " + std::to_string(cell.row) + " column " + std::to_string(cell.column));
    const ScreenCell got = s.CellAt(cell.row, cell.column);
    EXPECT_EQ(Cp437FromUnicode(got.glyph), cell.cp437) << Utf8(got.glyph);
    EXPECT_EQ(got.fg, cell.fg);
    EXPECT_EQ(got.bg, cell.bg);
  }
  s.Send("E");
  ASSERT_TRUE(s.WaitForExit());
}

// What the terminal can show: the VGA's own colours (truecolor), the nearest of a palette, or
// only 8 colours, where a bright background can only be its dark form.
enum class Colours { Exact, Nearest, Eight };

// Every cell of the terminal shows its glyph, foreground, background and blink: bit 7 a
// bright background where the file asked for one, blink otherwise.
::testing::AssertionResult ShowsScreen(const PtySession& s, const testing::ScreenCells& want,
                                       Colours colours) {
  int wrong = 0;
  std::ostringstream problems;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const std::uint16_t cell = want.At(row, column);
      const int byte = cell >> 8 == 0 ? 0x20 : cell >> 8;  // NUL draws as a blank
      const int attribute = cell & 0xFF;
      const int fg = attribute & 0x0F;
      const bool brightBg = want.brightBackgrounds && colours != Colours::Eight;
      const int bg = (attribute >> 4) & (brightBg ? 0x0F : 0x07);
      const bool blink = !want.brightBackgrounds && (attribute & 0x80) != 0;
      const ScreenCell got = s.CellAt(row, column);
      bool same =
          Cp437FromUnicode(got.glyph) == byte && got.fg == fg && got.bg == bg && got.blink == blink;
      if (colours == Colours::Exact) {
        same = same && got.fgRgb == PcColorRgb(fg) && got.bgRgb == PcColorRgb(bg);
      }
      if (!same && ++wrong <= 5) {
        problems << "row " << row << " column " << column << ": " << Utf8(got.glyph) << " "
                 << got.fg << " on " << got.bg << (got.blink ? " blinking" : "")
                 << " instead of byte " << byte << " " << fg << " on " << bg
                 << (blink ? " blinking" : "") << "; ";
      }
    }
  }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " cells differ: " << problems.str() << "\n"
                                       << s.Dump();
}

::testing::AssertionResult WaitForScreen(PtySession& s, const testing::ScreenCells& want,
                                         Colours colours = Colours::Nearest) {
  if (s.WaitUntil([&](const PtySession& t) { return bool(ShowsScreen(t, want, colours)); },
                  "the whole screen")) {
    return ::testing::AssertionSuccess();
  }
  return ShowsScreen(s, want, colours);
}

class SceneArtTest : public ScreenFilesTest, public ::testing::WithParamInterface<SceneArt> {
 protected:
  void SetUp() override {
    if (GetParam().thirdParty && !testing::HaveThirdPartyArt()) {
      GTEST_SKIP() << testing::NO_THIRD_PARTY_ART;
    }
  }
  std::string Art(std::string_view file) const {
    const std::string bytes = ReadFile(GetParam().Art(file));
    EXPECT_FALSE(bytes.empty()) << GetParam().Art(file);
    return bytes;
  }
};

// Nothing of a SAUCE record or its comment block reaches the screen, whether an end-of-file
// mark stands before them or not: every cell is the art's, the rows below it blank.
TEST_P(SceneArtTest, AFileWithSauceShowsItsArtAndNothingElse) {
  for (const char* name : {GetParam().sauceAfterMark, GetParam().sauceWithoutMark}) {
    SCOPED_TRACE(name);
    WriteFile(dir / "appansi.ans", Art(name));
    const testing::ScreenCells want = GetParam().Cells(name);
    ASSERT_FALSE(want.brightBackgrounds);
    auto s = Start();
    EXPECT_TRUE(WaitForScreen(*s, want));
    EXPECT_FALSE(s->ScreenContains("SAUCE00"));
    EXPECT_FALSE(s->ScreenContains("COMNT"));
    s->Send("E");
    ASSERT_TRUE(s->WaitForExit());
  }
}

// The driver hides the record only on the screen: a redirected standard output gets every
// byte of the file, the record and its comment block included.
TEST_P(SceneArtTest, ARedirectedStandardOutputGetsTheRecordToo) {
  const std::string art = Art(GetParam().ice);
  EndedWithStdoutToAFile(art);
  EXPECT_TRUE(ReadFile(dir / "stdout.bin") == art + "\r\n") << "the file was not sent whole";
}

// The file asks for iCE colours in its SAUCE record and draws with SGR 5: its bright
// backgrounds show as such, and nothing blinks; 8 colours show the dark form, still.
TEST_P(SceneArtTest, IceColoursShowBrightBackgroundsWithoutBlinking) {
  WriteFile(dir / "appansi.ans", Art(GetParam().ice));
  const testing::ScreenCells want = GetParam().Cells(GetParam().ice);
  ASSERT_TRUE(want.brightBackgrounds);
  ASSERT_GT(want.CellsWithBit7(), 0) << "the shown part must use bit 7";
  struct Mode {
    const char* term;
    const char* colorTerm;
    Colours colours;
  };
  for (const Mode m : {Mode{"xterm-256color", "truecolor", Colours::Exact},
                       Mode{"xterm-256color", nullptr, Colours::Nearest},
                       Mode{"xterm", nullptr, Colours::Eight}}) {
    SCOPED_TRACE(std::string(m.term) + (m.colorTerm ? " truecolor" : ""));
    SessionOptions o = Options();
    o.term = m.term;
    if (m.colorTerm) o.colorTerm = m.colorTerm;
    auto s = Start(o);
    EXPECT_TRUE(WaitForScreen(*s, want, m.colours));
    s->Send("E");
    ASSERT_TRUE(s->WaitForExit());
  }
}

// The form follows its own file: after an iCE menu, a form without SAUCE blinks.
TEST_P(SceneArtTest, TheFormAfterAnIceMenuBlinks) {
  WriteFile(dir / "appansi.ans", Art(GetParam().ice));
  WriteFile(dir / "app2an.ans", "\x1b[2J\x1b[5;41mBLINK\x1b[0m");
  SessionOptions o = Options();
  o.colorTerm = "truecolor";
  auto s = Start(o);
  ASSERT_TRUE(WaitForScreen(*s, GetParam().Cells(GetParam().ice), Colours::Exact));
  s->Send("d");
  ASSERT_TRUE(s->WaitForText(1, "BLINK"));
  const ScreenCell cell = s->CellAt(1, 1);
  EXPECT_TRUE(cell.blink);
  EXPECT_EQ(cell.bgRgb, PcColorRgb(4));
  s->Send("\x03");
  ASSERT_TRUE(s->WaitForExit());
}

TEST_P(SceneArtTest, SceneArtIsShownWithItsGlyphsAndColours) {
  for (const ArtCase* c : {&GetParam().sgrOnly, &GetParam().blocks}) {
    SCOPED_TRACE(c->file);
    WriteFile(dir / "appansi.ans", Art(c->file));
    auto s = Start();
    CheckArt(*c, *s);
  }
}

// Truecolor, 256 colours or the terminal's own 16: the same PC colours come out.
TEST_P(SceneArtTest, ColoursAreTheSameInEveryColourMode) {
  struct Mode {
    const char* term;
    const char* colorTerm;
  };
  const ArtCase& blocks = GetParam().blocks;
  WriteFile(dir / "appansi.ans", Art(blocks.file));
  for (const Mode m : {Mode{"xterm-256color", "truecolor"}, Mode{"xterm-256color", nullptr},
                       Mode{"xterm", nullptr}}) {
    SCOPED_TRACE(std::string(m.term) + (m.colorTerm ? " truecolor" : ""));
    SessionOptions o = Options();
    o.term = m.term;
    if (m.colorTerm) o.colorTerm = m.colorTerm;
    auto s = Start(o);
    EXPECT_TRUE(WaitForScreen(*s, GetParam().Cells(blocks.file)));
    CheckArt(blocks, *s);
    EXPECT_TRUE(ReminderShown(*s, 7));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, SceneArtTest, ::testing::Values(OUR_FIXTURES, THIRD_PARTY_ART),
                         [](const ::testing::TestParamInfo<SceneArt>& test) {
                           return std::string(test.param.name);
                         });

// NUL and every control glyph drawn as code page 437 shows them, rows that wrap by themselves
// at column 80 in iCE colours, and a file of the largest size whose last bytes are its
// record: each cell as the file's bytes say.
TEST_F(ScreenFilesTest, GlyphsWrapsAndTheLargestFileAreShownCellForCell) {
  for (const char* name : {"glyphs", "ice-wraps", "at-the-limit"}) {
    SCOPED_TRACE(name);
    WriteFile(dir / "appansi.ans", ReadFile(testing::FixtureArt(std::string(name) + ".ans")));
    const testing::ScreenCells want =
        testing::ReadScreenCells(testing::FixtureScreen(std::string(name) + ".cells"));
    ASSERT_TRUE(want.complete);
    SessionOptions o = Options();
    o.colorTerm = "truecolor";
    auto s = Start(o);
    EXPECT_TRUE(WaitForScreen(*s, want, Colours::Exact));
    s->Send("E");
    ASSERT_TRUE(s->WaitForExit());
    EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
  }
}

TEST_F(ScreenFilesTest, TheMenuIsReadAgainOnEveryPass) {
  PutOurMenu();
  auto s = Start();
  ASSERT_TRUE(WaitForOurMenu(*s));
  WriteFile(dir / "appansi.ans", "\x1b[0m\x1b[2J\x1b[5;10H\x1b[1;33mThe menu has changed\r\n");
  s->Send("x");
  ASSERT_TRUE(s->WaitForText(5, "The menu has changed"));
  EXPECT_EQ(s->RowText(5), "         The menu has changed");
  EXPECT_EQ(s->CellAt(5, 10).fg, 14);
  EXPECT_FALSE(s->ScreenContains(OUR_MENU_MARK)) << "the old menu was not cleared";
  s->Send("E");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0));
}

// A padding of invisible colour resets brings our menu to the wanted size.
std::string MenuOfSize(std::size_t size) {
  std::string art = ReadFile(OurArt("appansi.ans"));
  std::size_t rest = size - art.size();
  while (rest % 4 != 0) {  // ESC[m is 3 bytes, ESC[0m is 4
    art += "\x1b[m";
    rest -= 3;
  }
  for (; rest > 0; rest -= 4) art += "\x1b[0m";
  return art;
}

TEST_F(ScreenFilesTest, ThirtyTwoThousandSevenHundredFiftyBytesAreTheLimit) {
  {
    SCOPED_TRACE("32750 bytes");
    const std::string art = MenuOfSize(32750);
    ASSERT_EQ(art.size(), 32750u);
    auto s = EndedWithStdoutToAFile(art);
    ASSERT_TRUE(s->Status().has_value());
    EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
    EXPECT_TRUE(ReadFile(dir / "stdout.bin") == art + "\r\n") << "the file was not sent whole";
    EXPECT_TRUE(ReminderShown(*s, 7));
  }
  {
    SCOPED_TRACE("32751 bytes");
    WriteFile(dir / "appansi.ans", MenuOfSize(32751));
    SessionOptions o = Options();
    o.stdoutFile = dir / "stdout.bin";
    auto s = Start(o);
    ASSERT_TRUE(s->WaitForExit());
    EXPECT_TRUE(s->Status()->ExitedWith(1)) << s->Status()->Describe();
    EXPECT_TRUE(s->ScreenContains("fileget$()... file too large")) << s->Dump();
    EXPECT_EQ(ReadFile(dir / "stdout.bin"), "") << "nothing goes to the console";
  }
  {
    // The record is part of the file: art of the largest size with one blank more before
    // its record is too large, though the art itself is no longer.
    SCOPED_TRACE("32751 bytes, the last 128 a record");
    std::string art = ReadFile(testing::FixtureArt("at-the-limit.ans"));
    ASSERT_EQ(art.size(), 32750u);
    art.insert(art.size() - 128, " ");
    WriteFile(dir / "appansi.ans", art);
    auto s = Start();
    ASSERT_TRUE(s->WaitForExit());
    EXPECT_TRUE(s->Status()->ExitedWith(1)) << s->Status()->Describe();
    EXPECT_TRUE(s->ScreenContains("fileget$()... file too large")) << s->Dump();
  }
}

TEST_F(ScreenFilesTest, AMissingMenuIsCreatedEmptyAndTheKeysStillWork) {
  ASSERT_FALSE(fs::exists(dir / "appansi.ans"));
  SessionOptions o = Options();
  o.stdoutFile = dir / "stdout.bin";
  // The line about the missing file would stand below the reminder.
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  o.stderrDescriptor = null;
  auto s = Start(o);
  close(null);
  s->Send("xe");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
  EXPECT_TRUE(ReminderShown(*s, 7));
  const auto created = FindFile(dir.Path(), "appansi.ans");
  ASSERT_TRUE(created.has_value()) << "no appansi.ans was created";
  EXPECT_EQ(fs::file_size(*created), 0u);
  EXPECT_EQ(ReadFile(dir / "stdout.bin"), "\r\n\r\n") << "two passes, each only the line end";
}

// A blank screen needs a word: after the end, one line names every screen file that was
// missing and says where the sample screens are.
TEST_F(ScreenFilesTest, MissingScreenFilesAreNamedAfterTheEnd) {
  struct Case {
    const char* name;
    bool menu;
    std::string keys;
    std::string line;
    bool emptyMenu = false;  // there, but empty
  };
  const std::string samples = "; the sample screens are in " + SampleScreens().string() + "\n";
  const Case cases[] = {
      {"menu missing, E", false, "E",
       "grivelholm-apply: the screen file ./APPANSI.ANS was missing and is now empty"},
      {"menu missing, two passes, E", false, "xE",
       "grivelholm-apply: the screen file ./APPANSI.ANS was missing and is now empty"},
      {"form missing, Break in a field", true, "D\x03",
       "grivelholm-apply: the screen file ./APP2AN.ANS was missing and is now empty"},
      {"both missing, Break in a field", false, "D\x03",
       "grivelholm-apply: the screen files ./APPANSI.ANS and ./APP2AN.ANS were missing and are "
       "now empty"},
      {"nothing missing", true, "E", ""},
      {"menu empty, E", false, "E", "grivelholm-apply: the screen file ./appansi.ans is empty",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir start;
    TempDir out;
    if (c.menu) WriteFile(start / "appansi.ans", ReadFile(OurArt("appansi.ans")));
    if (c.emptyMenu) WriteFile(start / "appansi.ans", "");
    const int err = open((out / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(err, 0);
    SessionOptions o = Options();
    o.workingDirectory = start.Path();
    o.stderrDescriptor = err;
    auto s = Start(o);
    close(err);
    for (const char key : c.keys) {
      s->Send(std::string(1, key));
      s->Pump(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(s->WaitForExit());
    EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
    EXPECT_EQ(ReadFile(out / "stderr"), c.line.empty() ? "" : c.line + samples);
  }
}

TEST_F(ScreenFilesTest, WithoutTvkOnDriveCTheKeyMIsError76) {
  auto s = Start();
  s->Send("M");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(76)) << s->Status()->Describe();
  const auto error = FindErrorLine(*s, 76);
  ASSERT_TRUE(error.has_value()) << s->Dump();
  EXPECT_EQ(error->location >> 16, 1) << "the screen file is read by the screen-file part";
  EXPECT_EQ(s->CellAt(error->row, 1).fg, 7);
  EXPECT_EQ(s->CellAt(error->row, 1).bg, 0);
}

// C:\TVK\APP2AN.ANS is found on drive C:, wherever the program starts; the answer file
// still goes to the current directory.
TEST_F(ScreenFilesTest, TheFixedFormPathIsReadFromDriveC) {
  struct Case {
    const char* name;
    bool driveSetting;  // drive C: named in the environment, with the start directory in it
  };
  for (const Case c : {Case{"drive C: is the start directory", false},
                       Case{"drive C: named by GRIVELHOLM_DRIVE_C", true}}) {
    SCOPED_TRACE(c.name);
    TempDir driveC;
    const fs::path start = c.driveSetting ? driveC / "APPLY" : driveC.Path();
    fs::create_directories(start);
    fs::create_directory(driveC / "tvk");
    WriteFile(driveC / "tvk" / "app2an.ans", ReadFile(OurArt("app2an.ans")));
    WriteFile(start / "appansi.ans", ReadFile(OurArt("appansi.ans")));
    SessionOptions o = Options();
    o.workingDirectory = start;
    if (c.driveSetting) o.environment.emplace_back("GRIVELHOLM_DRIVE_C", driveC.Path().string());
    auto s = Start(o);
    s->Send("m");
    ASSERT_TRUE(s->WaitForScreenText(OUR_FORM_MARK));
    EXPECT_TRUE(s->ScreenContains("Handle:"));
    s->Send("\x03");
    ASSERT_TRUE(s->WaitForExit());
    EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
    EXPECT_TRUE(FindFile(start, "dead.txt").has_value()) << "no answer file in the start directory";
    EXPECT_FALSE(FindFile(driveC / "tvk", "dead.txt").has_value());
  }
}

}  // namespace
}  // namespace grivelholm::terminal
