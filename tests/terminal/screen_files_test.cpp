// The screen files on a real terminal: drawn by the console driver, read anew on every pass,
// limited in size, created when missing, and found on drive C:.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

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

const ArtCase AL_YOP = {
    // SGR only, ASCII glyphs: row 1 is empty, 16 blanks open row 2.
    "al-yop-ansilove.ans",
    {{2, 17, '_', 5, 0}, {2, 61, '_', 13, 0}, {3, 19, '.', 1, 0}, {3, 41, 'A', 15, 0}}};
const ArtCase X84_XKS = {
    // Block glyphs placed with ESC[nC after six empty rows; ESC[1;30m is dark grey.
    "x84-xks-bcmp.ans",
    {{7, 50, ' ', 7, 0},
     {7, 51, 0xDC, 8, 0},
     {7, 56, 0xB1, 8, 0},
     {7, 62, 0xDE, 8, 0},
     {8, 46, 0xB2, 8, 0},
     {9, 14, 'b', 7, 0},
     {9, 24, 0xDC, 15, 0},
     {9, 31, 0xB2, 15, 7}}};

// Shows the case's file as the menu, checks its cells, and ends with E.
void CheckArt(const ArtCase& c, PtySession& s) {
  const ArtCell& last = c.cells.back();
  ASSERT_TRUE(s.WaitUntil(
      [&](const PtySession& t) { return t.CellAt(last.row, last.column).glyph != U' '; },
      "the art"));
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

// The cells a screen file must leave when shown as the menu, as tools/screen_cells.py read
// them off the file's bytes: each a CP437 byte and an attribute, and what bit 7 means.
struct ScreenCells {
  bool brightBackgrounds = false;
  std::array<std::array<std::uint16_t, 80>, 25> cells{};  // byte << 8 | attribute
  int CellsWithBit7() const {
    int count = 0;
    for (const auto& row : cells) {
      for (std::uint16_t cell : row) count += (cell & 0x80) != 0 ? 1 : 0;
    }
    return count;
  }
};

ScreenCells LoadScreenCells(std::string_view name) {
  std::ifstream in(ExpectedScreen(name));
  ScreenCells screen;
  std::string line;
  std::size_t row = 0;
  while (std::getline(in, line)) {
    if (line.starts_with("#")) {
      screen.brightBackgrounds = line.find("bright-background") != std::string::npos;
      continue;
    }
    EXPECT_EQ(line.size(), 320u) << name << " row " << row + 1;
    if (row >= screen.cells.size() || line.size() != 320) break;
    for (std::size_t column = 0; column < 80; ++column) {
      screen.cells[row][column] =
          static_cast<std::uint16_t>(std::stoul(line.substr(column * 4, 4), nullptr, 16));
    }
    ++row;
  }
  EXPECT_EQ(row, 25u) << name;
  return screen;
}

// What the terminal can show: the VGA's own colours (truecolor), the nearest of a palette, or
// only 8 colours, where a bright background can only be its dark form.
enum class Colours { Exact, Nearest, Eight };

// Every cell of the terminal shows its glyph, foreground, background and blink: bit 7 a
// bright background where the file asked for one, blink otherwise.
::testing::AssertionResult ShowsScreen(const PtySession& s, const ScreenCells& want,
                                       Colours colours) {
  int wrong = 0;
  std::ostringstream problems;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const std::uint16_t cell =
          want.cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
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

::testing::AssertionResult WaitForScreen(PtySession& s, const ScreenCells& want,
                                         Colours colours = Colours::Nearest) {
  if (s.WaitUntil([&](const PtySession& t) { return bool(ShowsScreen(t, want, colours)); },
                  "the whole screen")) {
    return ::testing::AssertionSuccess();
  }
  return ShowsScreen(s, want, colours);
}

// Nothing of a SAUCE record reaches the screen, whether an end-of-file mark stands before it
// (x84-xks-bcmp) or not (x84-jah-menu): every cell is the art's, the rows below it blank.
TEST_F(ScreenFilesTest, AFileWithSauceShowsItsArtAndNothingElse) {
  for (const char* name : {"x84-xks-bcmp", "x84-jah-menu"}) {
    SCOPED_TRACE(name);
    WriteFile(dir / "appansi.ans", ReadFile(CorpusArt(std::string(name) + ".ans")));
    const ScreenCells want = LoadScreenCells(std::string(name) + ".cells");
    ASSERT_FALSE(want.brightBackgrounds);
    auto s = Start();
    EXPECT_TRUE(WaitForScreen(*s, want));
    EXPECT_FALSE(s->ScreenContains("SAUCE00"));
    s->Send("E");
    ASSERT_TRUE(s->WaitForExit());
  }
}

// The driver hides the record only on the screen: a redirected standard output gets every
// byte of the file, the record and its comment block included.
TEST_F(ScreenFilesTest, ARedirectedStandardOutputGetsTheRecordToo) {
  const std::string art = ReadFile(CorpusArt("rtx-zii-rtxt.ans"));
  EndedWithStdoutToAFile(art);
  EXPECT_TRUE(ReadFile(dir / "stdout.bin") == art + "\r\n") << "the file was not sent whole";
}

// rtx-zii-rtxt asks for iCE colours in its SAUCE record and draws with SGR 5: its bright
// backgrounds show as such, and nothing blinks; 8 colours show the dark form, still.
TEST_F(ScreenFilesTest, IceColoursShowBrightBackgroundsWithoutBlinking) {
  WriteFile(dir / "appansi.ans", ReadFile(CorpusArt("rtx-zii-rtxt.ans")));
  const ScreenCells want = LoadScreenCells("rtx-zii-rtxt.cells");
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
TEST_F(ScreenFilesTest, TheFormAfterAnIceMenuBlinks) {
  WriteFile(dir / "appansi.ans", ReadFile(CorpusArt("rtx-zii-rtxt.ans")));
  WriteFile(dir / "app2an.ans", "\x1b[2J\x1b[5;41mBLINK\x1b[0m");
  SessionOptions o = Options();
  o.colorTerm = "truecolor";
  auto s = Start(o);
  ASSERT_TRUE(WaitForScreen(*s, LoadScreenCells("rtx-zii-rtxt.cells"), Colours::Exact));
  s->Send("d");
  ASSERT_TRUE(s->WaitForText(1, "BLINK"));
  const ScreenCell cell = s->CellAt(1, 1);
  EXPECT_TRUE(cell.blink);
  EXPECT_EQ(cell.bgRgb, PcColorRgb(4));
  s->Send("\x03");
  ASSERT_TRUE(s->WaitForExit());
}

TEST_F(ScreenFilesTest, SceneArtIsShownWithItsGlyphsAndColours) {
  for (const ArtCase* c : {&AL_YOP, &X84_XKS}) {
    SCOPED_TRACE(c->file);
    WriteFile(dir / "appansi.ans", ReadFile(CorpusArt(c->file)));
    auto s = Start();
    CheckArt(*c, *s);
  }
}

// Truecolor, 256 colours or the terminal's own 16: the same PC colours come out.
TEST_F(ScreenFilesTest, ColoursAreTheSameInEveryColourMode) {
  struct Mode {
    const char* term;
    const char* colorTerm;
  };
  WriteFile(dir / "appansi.ans", ReadFile(CorpusArt(X84_XKS.file)));
  for (const Mode m : {Mode{"xterm-256color", "truecolor"}, Mode{"xterm-256color", nullptr},
                       Mode{"xterm", nullptr}}) {
    SCOPED_TRACE(std::string(m.term) + (m.colorTerm ? " truecolor" : ""));
    SessionOptions o = Options();
    o.term = m.term;
    if (m.colorTerm) o.colorTerm = m.colorTerm;
    auto s = Start(o);
    EXPECT_TRUE(WaitForScreen(*s, LoadScreenCells("x84-xks-bcmp.cells")));
    CheckArt(X84_XKS, *s);
    EXPECT_TRUE(ReminderShown(*s, 7));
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
  const std::string samples =
      std::string("; the sample screens are in ") + GRIVELHOLM_SAMPLE_SCREENS_DIR + "\n";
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
