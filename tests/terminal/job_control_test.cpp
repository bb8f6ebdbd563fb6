// Ctrl+Z: a stop where a shell with job control can resume the program, with the terminal
// handed back in the modes it had; nothing where no one could.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "terminal/program_fixture.h"

namespace grivelholm::terminal {
namespace {

constexpr int FIRST_FIELD_ROW = 5;
constexpr int FIRST_FIELD_COLUMN = 14;
constexpr int SECOND_FIELD_COLUMN = 48;

class JobControlTest : public ProgramTest {
 protected:
  void SetUp() override {
    PutOurMenu();
    PutOurForm();
  }

  // An interactive dash, the program started from it by `command`, the form open and "Night"
  // typed into its first field.
  static std::unique_ptr<PtySession> NightTypedUnderDash(const SessionOptions& base,
                                                         const std::string& command) {
    SessionOptions options = base;
    options.program = "/bin/dash";
    options.arguments = {"-i"};
    options.environment = {{"PS1", "dash$ "}};
    auto s = std::make_unique<PtySession>(options);
    EXPECT_TRUE(s->WaitForScreenText("dash$"));
    s->Send(command + "\r");
    EXPECT_TRUE(WaitForOurMenu(*s));
    s->Send("D");
    EXPECT_TRUE(s->WaitForScreenText(OUR_FORM_MARK));
    s->Send("Night");
    EXPECT_TRUE(s->WaitForText(FIRST_FIELD_ROW, "Night"));
    return s;
  }

  // After `fg`: "fall" ends the answer, Ctrl+C the program, `shown` is what the shell shows
  // then, and the answer file holds the whole answer.
  void FallTypedThenEnded(PtySession& s, std::string_view shown) const {
    s.Send("fall\r");
    ASSERT_TRUE(s.WaitUntil(
        [](const PtySession& t) {
          return t.Cursor().row == FIRST_FIELD_ROW && t.Cursor().column == SECOND_FIELD_COLUMN;
        },
        "the cursor in the second field"));
    s.Send("\x03");
    ASSERT_TRUE(s.WaitForScreenText(shown));
    s.Send("exit\r");
    ASSERT_TRUE(s.WaitForExit());
    EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), "Nightfall\r\n");
  }
};

TEST_F(JobControlTest, UnderAShellWithJobControlCtrlZStopsAndFgGoesOnInTheSameField) {
  // dash sets no terminal modes of its own, so the modes seen during the stop are the ones
  // the program put back.
  auto shell = NightTypedUnderDash(Options(), ProgramUnderTest());
  ASSERT_FALSE(HasFailure());
  PtySession& s = *shell;

  s.Send("\x1a");
  ASSERT_TRUE(s.WaitForScreenText("Stopped"));
  const std::optional<termios> stopped = s.Modes();
  ASSERT_TRUE(stopped.has_value());
  EXPECT_TRUE(SameModes(s.ModesBefore(), *stopped));
  EXPECT_TRUE(s.CursorVisible());

  // Typed to the shell, not to the program.
  s.Send("fg\r");
  ASSERT_TRUE(s.WaitUntil(
      [](const PtySession& t) {
        return t.ScreenContains(OUR_FORM_MARK) && t.Cursor().row == FIRST_FIELD_ROW &&
               t.Cursor().column == FIRST_FIELD_COLUMN + 5 && !t.ScreenContains("Stopped");
      },
      "the form redrawn, the cursor after what was typed"));
  EXPECT_EQ(s.TextAt(FIRST_FIELD_ROW, FIRST_FIELD_COLUMN, 5), "Night");
  FallTypedThenEnded(s, "dash$");
}

TEST_F(JobControlTest, StartedByAScriptOfTheJobCtrlZStillStops) {
  // The script, not the shell, is the program's parent, and it is of the program's own group:
  // the group is not orphaned, since the shell that can resume it is the script's parent.
  auto shell = NightTypedUnderDash(
      Options(), "dash -c '" + std::string(GRIVELHOLM_BINARY) + "; echo script-ended'");
  ASSERT_FALSE(HasFailure());
  PtySession& s = *shell;
  s.Send("\x1a");
  ASSERT_TRUE(s.WaitForScreenText("Stopped")) << s.Dump();
  s.Send("fg\r");
  ASSERT_TRUE(s.WaitUntil(
      [](const PtySession& t) {
        return t.ScreenContains(OUR_FORM_MARK) && !t.ScreenContains("Stopped");
      },
      "the form redrawn"));
  FallTypedThenEnded(s, "script-ended");
}

TEST_F(JobControlTest, WhereNothingCouldResumeItCtrlZIsDroppedAndNeverTyped) {
  // Started straight on its terminal, as a door or a terminal's own command: its process
  // group is orphaned.
  auto s = Start();
  ASSERT_TRUE(WaitForOurMenu(*s));
  s->Send("D");
  ASSERT_TRUE(s->WaitForScreenText(OUR_FORM_MARK));
  const std::size_t from = s->Raw().size();
  s->Send(
      "Night\x1a"
      "fall\r");
  ASSERT_TRUE(s->WaitUntil(
      [](const PtySession& t) {
        return t.Cursor().row == FIRST_FIELD_ROW && t.Cursor().column == SECOND_FIELD_COLUMN;
      },
      "the cursor in the second field"));
  // The terminal was never handed back: no keypad mode reset, no cursor parked below.
  EXPECT_EQ(s->Raw().find("\x1b[?1l", from), std::string::npos);
  s->Send("\x03");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
  EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), "Nightfall\r\n");
}

}  // namespace
}  // namespace grivelholm::terminal
