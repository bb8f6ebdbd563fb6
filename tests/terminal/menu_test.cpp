// The menu loop and every way the program ends, on a real terminal.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <string>

#include "terminal/program_fixture.h"

namespace grivelholm::terminal {
namespace {

using std::chrono::milliseconds;

class MenuTest : public ProgramTest {};

TEST_F(MenuTest, EOnTheFirstPassLeavesTheReminderInLightGrey) {
  PutOurMenu();
  auto s = Start();
  ASSERT_TRUE(WaitForOurMenu(*s));
  EXPECT_FALSE(s->CursorVisible()) << "the cursor is hidden while the menu waits";
  s->Send("E");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
  // Still there after the end, with the cursor below it and shown again.
  EXPECT_TRUE(ReminderShown(*s, 7));
  EXPECT_GE(s->Cursor().row, 5);
  EXPECT_TRUE(s->CursorVisible());
}

// Standard output goes to a file, so every pass of the menu leaves its screen file there
// and the passes can be counted; the terminal still shows the program's own output.
struct KeysCase {
  const char* name;
  std::function<void(PtySession&)> press;
  int passes;
};

TEST_F(MenuTest, KeysTakeOnePassEachAndEEndsInEitherCase) {
  const KeysCase cases[] = {
      {"E", [](PtySession& s) { s.Send("E"); }, 1},
      {"e", [](PtySession& s) { s.Send("e"); }, 1},
      {"wrong key, E", [](PtySession& s) { s.Send("xE"); }, 2},
      {"Enter, space, digit, letter, e", [](PtySession& s) { s.Send("\r 7qe"); }, 5},
      {"Up arrow, E",
       [](PtySession& s) {
         s.PressKey(VTERM_KEY_UP);
         s.Send("E");
       },
       2},
  };
  PutOurMenu();
  const std::string menu = ReadFile(OurArt("appansi.ans"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionOptions o = Options();
    o.stdoutFile = dir / "stdout.bin";
    auto s = Start(o);
    c.press(*s);
    ASSERT_TRUE(s->WaitForExit());
    EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
    std::string expected;
    for (int i = 0; i < c.passes; ++i) expected += menu + "\r\n";
    const std::string got = ReadFile(dir / "stdout.bin");
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "standard output is not " << c.passes << " menu passes";
    EXPECT_TRUE(ReminderShown(*s, 7));
    EXPECT_EQ(s->Raw().find("ANSI artist"), std::string::npos)
        << "the menu art reached the terminal although standard output is a file";
  }
}

TEST_F(MenuTest, CtrlCAtTheMenuEndsWithTheNextKeyWhichIsDiscarded) {
  PutOurMenu();
  auto s = Start();
  ASSERT_TRUE(WaitForOurMenu(*s));
  s->Send("\x03");
  s->Pump(milliseconds(500));
  EXPECT_TRUE(s->Running()) << "Ctrl+C alone ended the program at the menu";
  // E would show the reminder if it were taken as a choice.
  s->Send("E");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
  EXPECT_FALSE(s->ScreenContains(CLOSING_REMINDER[0])) << s->Dump();
  EXPECT_TRUE(s->ScreenContains(OUR_MENU_MARK)) << "the screen is left as it was";
}

struct EndingCase {
  const char* name;
  std::function<void(PtySession&)> end;
  int status;
};

TEST_F(MenuTest, EveryEndingRestoresTheTerminalModesAndTheCursor) {
  const EndingCase cases[] = {
      {"key E", [](PtySession& s) { s.Send("E"); }, 0},
      {"Ctrl+C and a key",
       [](PtySession& s) {
         s.Send("\x03");
         s.Send("x");
       },
       0},
      {"SIGTERM", [](PtySession& s) { s.Signal(SIGTERM); }, 143},
      {"SIGHUP", [](PtySession& s) { s.Signal(SIGHUP); }, 129},
  };
  PutOurMenu();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Start();
    ASSERT_TRUE(WaitForOurMenu(*s));
    c.end(*s);
    ASSERT_TRUE(s->WaitForExit());
    EXPECT_TRUE(s->Status()->ExitedWith(c.status)) << s->Status()->Describe();
    ASSERT_TRUE(s->ModesAfter().has_value());
    EXPECT_TRUE(SameModes(s->ModesBefore(), *s->ModesAfter()));
    EXPECT_TRUE(s->CursorVisible());
  }
}

struct SignalCase {
  const char* name;
  std::function<void(PtySession&)> send;
  int status;
};

TEST_F(MenuTest, HangUpAndTerminationEndWithTheSignalsStatus) {
  const SignalCase cases[] = {
      {"SIGHUP", [](PtySession& s) { s.Signal(SIGHUP); }, 129},
      {"SIGTERM", [](PtySession& s) { s.Signal(SIGTERM); }, 143},
      {"terminal closed", [](PtySession& s) { s.CloseMaster(); }, 129},
  };
  PutOurMenu();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Start();
    // Also while the report pauses, not only while the menu waits for a key.
    ASSERT_TRUE(s->WaitForText(3, "System Date:"));
    c.send(*s);
    ASSERT_TRUE(s->WaitForExit());
    EXPECT_TRUE(s->Status()->ExitedWith(c.status)) << s->Status()->Describe();
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at the menu");
    auto s = Start();
    ASSERT_TRUE(WaitForOurMenu(*s));
    c.send(*s);
    ASSERT_TRUE(s->WaitForExit());
    EXPECT_TRUE(s->Status()->ExitedWith(c.status)) << s->Status()->Describe();
  }
}

// A terminal that lost its picture (shrunk, then grown again) gets the whole screen back.
TEST_F(MenuTest, AResizedTerminalIsRepainted) {
  PutOurMenu();
  auto s = Start();
  ASSERT_TRUE(WaitForOurMenu(*s));
  s->Resize(10, 40);
  s->Pump(milliseconds(200));
  s->Resize(25, 80);
  ASSERT_FALSE(s->ScreenContains(OUR_MENU_MARK)) << "the emulator kept the picture";
  ASSERT_TRUE(WaitForOurMenu(*s));
  EXPECT_TRUE(s->ScreenContains("D  ANSI artist"));
  EXPECT_EQ(s->CellAt(10, 30).fg, 14) << "the menu letter's colour";
  s->Send("E");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
  EXPECT_TRUE(ReminderShown(*s, 7));
}

TEST_F(MenuTest, WithoutATerminalOneLineOnStandardErrorAndAFailure) {
  PutOurMenu();
  const DetachedRun run = RunWithoutTerminal("", dir.Path());
  EXPECT_TRUE(run.status.exited) << run.status.Describe();
  EXPECT_NE(run.status.code, 0);
  EXPECT_EQ(run.out, "");
  ASSERT_FALSE(run.err.empty());
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not exactly one line: " << run.err;
}

// Waiting for a key costs nothing: no output while idle, and the CPU stays free.
TEST_F(MenuTest, TheWaitingMenuNeitherRedrawsNorSpins) {
  PutOurMenu();
  const auto started = Clock::now();
  auto s = Start();
  ASSERT_TRUE(WaitForOurMenu(*s));
  s->Pump(milliseconds(300));
  const std::size_t shown = s->Raw().size();
  s->Pump(milliseconds(1500));
  EXPECT_EQ(s->Raw().size(), shown) << "output while waiting for a key";
  s->Send("E");
  ASSERT_TRUE(s->WaitForExit());
  const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
  // A busy poll would burn the whole run; a sleeping one uses a small part of it.
  EXPECT_LT(s->CpuTime().count(), wall.count() / 2)
      << "CPU " << s->CpuTime().count() << " us of " << wall.count() << " us";
}

}  // namespace
}  // namespace grivelholm::terminal
