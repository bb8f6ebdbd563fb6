// The application form on a real terminal: the answers, their echo, the progress bar, the
// answer file, and the ends that can come in the middle of it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <string>

#include "terminal/program_fixture.h"

namespace grivelholm::terminal {
namespace {

namespace fs = std::filesystem;

struct Field {
  int row;
  int column;
};
constexpr std::array<Field, 13> FORM_FIELDS = {{{5, 14},
                                                {5, 48},
                                                {6, 15},
                                                {6, 48},
                                                {6, 68},
                                                {7, 13},
                                                {7, 23},
                                                {7, 53},
                                                {10, 28},
                                                {11, 25},
                                                {12, 23},
                                                {13, 21},
                                                {14, 19}}};

struct Answer {
  const char* typed;
  const char* kept;  // the line of DEAD.TXT without its line end
};
// A realistic application: leading blanks go; commas, quotes and trailing blanks stay.
constexpr std::array<Answer, 13> APPLICATION = {{
    {"Nightfall", "Nightfall"},
    {"Kari Nordmann", "Kari Nordmann"},
    {"\"Oslo, Norway\"", "\"Oslo, Norway\""},
    {"Norway", "Norway"},
    {"+47 555 01234", "+47 555 01234"},
    {"  19", "19"},
    {"Blocktronics, ACiD", "Blocktronics, ACiD"},
    {"486DX2 with a \"VGA\" card", "486DX2 with a \"VGA\" card"},
    {"7 years ", "7 years "},
    {"\"Dawn, Dusk and Night\" pack", "\"Dawn, Dusk and Night\" pack"},
    {"to learn from the best", "to learn from the best"},
    {"a friend's BBS list", "a friend's BBS list"},
    {"", ""},
}};

class FormTest : public ProgramTest {
 protected:
  void SetUp() override {
    PutOurMenu();
    PutOurForm();
  }

  // Opens the form from the menu with D and waits for our form's art.
  std::unique_ptr<PtySession> StartForm() {
    auto s = Start();
    s->Send("D");
    EXPECT_TRUE(s->WaitForScreenText(OUR_FORM_MARK));
    return s;
  }

  // Types answer `index` (0-based) and waits for its echo at the field, before Enter.
  static ::testing::AssertionResult TypeAt(PtySession& s, std::size_t index,
                                           std::string_view text) {
    const Field f = FORM_FIELDS[index];
    s.Send(text);
    const std::string shown(text);
    const std::string what = "answer " + std::to_string(index + 1) + " at its field";
    return s.WaitUntil(
        [f, shown](const PtySession& t) {
          return t.TextAt(f.row, f.column, static_cast<int>(shown.size())) == shown;
        },
        what);
  }
};

TEST_F(FormTest, AFullApplicationIsEchoedInRedAndWrittenToDeadTxt) {
  auto s = StartForm();
  std::string expected;
  for (std::size_t i = 0; i < APPLICATION.size(); ++i) {
    SCOPED_TRACE("field " + std::to_string(i + 1));
    const std::string typed = APPLICATION[i].typed;
    expected += std::string(APPLICATION[i].kept) + "\r\n";
    if (!typed.empty()) {
      ASSERT_TRUE(TypeAt(*s, i, typed));
      const Field f = FORM_FIELDS[i];
      for (int k = 0; k < static_cast<int>(typed.size()); ++k) {
        const ScreenCell c = s->CellAt(f.row, f.column + k);
        if (c.glyph == U' ') continue;  // a blank shows no foreground
        EXPECT_EQ(c.fg, 4) << "column " << f.column + k;
        EXPECT_EQ(c.bg, 0) << "column " << f.column + k;
      }
    }
    s->Send("\r");
  }
  // The bar is complete and blue during the closing pause. The message after the pause is
  // cleared by the menu before the program waits again, so the terminal never shows it.
  ASSERT_TRUE(s->WaitUntil(
      [](const PtySession& t) { return t.RowCp437(17).find(std::string(72, '\xB2')) == 4; },
      "the whole progress bar"));
  for (int column = 5; column <= 76; ++column) EXPECT_EQ(s->CellAt(17, column).fg, 1) << column;
  EXPECT_NE(s->CellAt(17, 4).glyph, U'\u2593') << "the bar starts at column 5";
  EXPECT_NE(s->CellAt(17, 77).glyph, U'\u2593') << "the bar ends at column 76";
  ASSERT_TRUE(WaitForOurMenu(*s));
  EXPECT_TRUE(ReadFile(dir / "DEAD.TXT") == expected) << ReadFile(dir / "DEAD.TXT");
  // The form leaves blue set, so the reminder is written in it.
  s->Send("E");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
  EXPECT_TRUE(ReminderShown(*s, 1));
}

TEST_F(FormTest, CtrlCInTheSeventhFieldKeepsSixLinesAndRestoresTheTerminal) {
  auto s = StartForm();
  std::string expected;
  for (std::size_t i = 0; i < 6; ++i) {
    ASSERT_TRUE(TypeAt(*s, i, APPLICATION[i].typed));
    s->Send("\r");
    expected += std::string(APPLICATION[i].kept) + "\r\n";
  }
  ASSERT_TRUE(TypeAt(*s, 6, "Blocktr"));
  EXPECT_TRUE(s->CursorVisible()) << "the cursor shows while an answer is typed";
  s->Send("\x03");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
  EXPECT_TRUE(ReadFile(dir / "DEAD.TXT") == expected) << ReadFile(dir / "DEAD.TXT");
  ASSERT_TRUE(s->ModesAfter().has_value());
  EXPECT_TRUE(SameModes(s->ModesBefore(), *s->ModesAfter()));
  EXPECT_TRUE(s->CursorVisible());
}

TEST_F(FormTest, AReadOnlyDeadTxtIsError75AndStaysUnchanged) {
  const std::string earlier = "an earlier answer\r\n";
  WriteFile(dir / "DEAD.TXT", earlier);
  ASSERT_EQ(chmod((dir / "DEAD.TXT").c_str(), 0444), 0);
  auto s = Start();
  s->Send("D");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(75)) << s->Status()->Describe();
  const auto error = FindErrorLine(*s, 75);
  ASSERT_TRUE(error.has_value()) << s->Dump();
  EXPECT_EQ(error->location >> 16, 0) << "the answer file is opened by the main program";
  EXPECT_EQ(s->CellAt(error->row, 1).fg, 7);
  EXPECT_EQ(s->CellAt(error->row, 1).bg, 0);
  EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), earlier);
}

// Two copies in one folder: the one that opens DEAD.TXT second ends with error 70, and the
// first copy's application survives whole.
TEST_F(FormTest, ASecondCopyOnTheSameAnswerFileIsError70AndTheFirstKeepsItsAnswers) {
  auto first = StartForm();
  std::string expected;
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(TypeAt(*first, i, APPLICATION[i].typed));
    first->Send("\r");
    expected += std::string(APPLICATION[i].kept) + "\r\n";
  }
  auto second = Start();
  second->Send("D");
  ASSERT_TRUE(second->WaitForExit());
  EXPECT_TRUE(second->Status()->ExitedWith(70)) << second->Status()->Describe();
  EXPECT_TRUE(FindErrorLine(*second, 70).has_value()) << second->Dump();
  for (std::size_t i = 3; i < APPLICATION.size(); ++i) {
    if (*APPLICATION[i].typed != '\0') {
      ASSERT_TRUE(TypeAt(*first, i, APPLICATION[i].typed));
    }
    first->Send("\r");
    expected += std::string(APPLICATION[i].kept) + "\r\n";
  }
  ASSERT_TRUE(WaitForOurMenu(*first));
  EXPECT_TRUE(ReadFile(dir / "DEAD.TXT") == expected) << ReadFile(dir / "DEAD.TXT");
  first->Send("E");
  ASSERT_TRUE(first->WaitForExit());
  EXPECT_TRUE(first->Status()->ExitedWith(0)) << first->Status()->Describe();
}

// Under umask 0222 every file the program makes is read-only on disk; the ones it has just
// made are still its own to write: it starts, and the form's answers reach DEAD.TXT.
TEST_F(FormTest, UnderAUmaskWithoutWriteBitsTheFormIsStillWritten) {
  fs::remove(dir / "appansi.ans");  // made at the first pass
  SessionOptions o = Options();
  o.program = "/bin/sh";
  o.arguments = {"-c", "umask 0222 && exec \"$0\"", ProgramUnderTest()};
  auto s = Start(o);
  ASSERT_TRUE(
      s->WaitUntil([](const PtySession& t) { return t.RowText(1).empty() && t.RowText(2).empty(); },
                   "the blank menu, past the report"));
  s->Send("D");
  ASSERT_TRUE(s->WaitForScreenText(OUR_FORM_MARK));
  ASSERT_TRUE(TypeAt(*s, 0, "Nightfall"));
  s->Send("\r");
  ASSERT_TRUE(s->WaitUntil(
      [](const PtySession& t) {
        return t.Cursor().row == FORM_FIELDS[1].row && t.Cursor().column == FORM_FIELDS[1].column;
      },
      "the second field"));
  EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), "Nightfall\r\n");
  s->Send("\x03");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe() << s->Dump();
  EXPECT_TRUE(fs::exists(dir / "APPANSI.ANS"));
}

}  // namespace
}  // namespace grivelholm::terminal
