// The harness itself, against plain shell commands: what it reads back must be what was sent.
#include "terminal/pty_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

namespace grivelholm::terminal {
namespace {

class HarnessTest : public ::testing::Test {
 protected:
  SessionOptions Shell(const std::string& script) {
    SessionOptions o;
    o.program = "/bin/sh";
    o.arguments = {"-c", script};
    o.workingDirectory = dir.Path();
    return o;
  }
  TempDir dir;
};

struct ColourCase {
  const char* sgr;
  int fg;
  int bg;
  bool blink;
};

// Each way a program may send a colour reads back as the same PC colour.
TEST_F(HarnessTest, ColoursReadBackAsPcColoursWhateverTheMode) {
  const ColourCase cases[] = {
      {"0", 7, 0, false},                             // the terminal's default pair
      {"31;44", 4, 1, false},                         // ANSI red on blue
      {"33", 6, 0, false},                            // ANSI yellow is the PC's brown
      {"1;34", 9, 0, false},                          // bold blue is bright
      {"93;5", 14, 0, true},                          // bright yellow, blinking
      {"38;5;248;48;5;4", 7, 1, false},               // 256 colours: grey on blue
      {"38;2;170;85;0;48;2;0;170;170", 6, 3, false},  // exact VGA brown on cyan
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sgr);
    PtySession s(Shell(std::string("printf '\\033[") + c.sgr + "mX\\033[0m'"));
    ASSERT_TRUE(s.WaitForExit());
    const ScreenCell cell = s.CellAt(1, 1);
    EXPECT_EQ(cell.glyph, U'X');
    EXPECT_EQ(cell.fg, c.fg);
    EXPECT_EQ(cell.bg, c.bg);
    EXPECT_EQ(cell.blink, c.blink);
  }
}

TEST_F(HarnessTest, RowsReadBackAsUtf8AndCp437) {
  PtySession s(Shell("printf 'ab\\342\\226\\240 \\342\\226\\223x\\r\\nsecond'; exit 3"));
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_TRUE(s.Status()->ExitedWith(3)) << s.Status()->Describe();
  EXPECT_EQ(s.RowText(1), "ab\u25A0 \u2593x");
  EXPECT_EQ(s.RowCp437(1), "ab\xFE \xB2x");
  EXPECT_EQ(s.RowText(2), "second");
  EXPECT_EQ(s.Cursor().row, 2);
  EXPECT_EQ(s.Cursor().column, 7);
}

// A read of the pty may end inside a character: its bytes, written apart, are still one glyph
// (the emulator alone would show two replacement characters for this one).
TEST_F(HarnessTest, ACharacterWrittenInTwoPiecesIsOneGlyph) {
  PtySession s(Shell("printf ' \\342'; sleep 0.2; printf '\\226\\221\\342\\226\\221'"));
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(s.RowText(1), " \u2591\u2591") << s.Dump();
}

TEST_F(HarnessTest, KeysReachTheProgramAndModesAreCompared) {
  // The shell switches the terminal to raw mode and leaves it so: the harness must notice.
  PtySession s(
      Shell("stty raw -echo; printf 'ready\\033[?25l'; "
            "dd bs=1 count=3 2>/dev/null | od -An -tx1"));
  ASSERT_TRUE(s.WaitForText(1, "ready"));
  s.PressKey(VTERM_KEY_UP);  // normal cursor mode: ESC [ A
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_TRUE(s.ScreenContains("1b 5b 41")) << s.Dump();
  EXPECT_FALSE(s.CursorVisible());
  ASSERT_TRUE(s.ModesAfter().has_value());
  EXPECT_FALSE(SameModes(s.ModesBefore(), *s.ModesAfter()));
}

TEST_F(HarnessTest, StandardOutputCanGoToAFileWhileTheTerminalStays) {
  SessionOptions o = Shell("printf 'to file'; printf 'to tty' >/dev/tty");
  o.stdoutFile = dir / "out.bin";
  PtySession s(o);
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(ReadFile(dir / "out.bin"), "to file");
  EXPECT_EQ(s.RowText(1), "to tty");
  EXPECT_TRUE(SameModes(s.ModesBefore(), *s.ModesAfter()));
}

TEST_F(HarnessTest, SignalsResizeAndHangUpReachTheProgram) {
  {
    PtySession s(Shell("trap 'stty size; exit 5' WINCH; printf go; while :; do sleep 0.05; done"));
    ASSERT_TRUE(s.WaitForText(1, "go"));
    s.Resize(30, 100);
    ASSERT_TRUE(s.WaitForExit());
    EXPECT_TRUE(s.Status()->ExitedWith(5)) << s.Status()->Describe();
    EXPECT_TRUE(s.ScreenContains("30 100"));
  }
  {
    PtySession s(Shell("printf go; exec sleep 60"));
    ASSERT_TRUE(s.WaitForText(1, "go"));
    s.Signal(SIGTERM);
    ASSERT_TRUE(s.WaitForExit());
    EXPECT_TRUE(s.Status()->KilledBy(SIGTERM)) << s.Status()->Describe();
  }
  {
    PtySession s(Shell("printf go; exec sleep 60"));
    ASSERT_TRUE(s.WaitForText(1, "go"));
    s.CloseMaster();
    ASSERT_TRUE(s.WaitForExit());
    EXPECT_TRUE(s.Status()->KilledBy(SIGHUP)) << s.Status()->Describe();
  }
}

// What the security checks rely on: a title or a device report would be seen.
TEST_F(HarnessTest, TitlesAndDeviceReportsAreRecorded) {
  PtySession s(
      Shell("stty raw -echo; printf '\\033]0;hello\\007\\033[6n'; "
            "dd bs=1 count=6 2>/dev/null | od -An -tx1"));
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(s.Title(), "hello");
  EXPECT_EQ(s.Replies(), "\x1b[1;1R");
  EXPECT_TRUE(s.ScreenContains("1b 5b 31 3b 31 52")) << s.Dump();
}

TEST_F(HarnessTest, RunWithoutTerminalHasNoControllingTerminal) {
  WriteFile(dir / "probe.sh",
            "if (: </dev/tty) 2>/dev/null; then echo tty; else echo none >&2; exit 4; fi\n");
  const DetachedRun run = RunWithoutTerminal("/bin/sh", dir.Path(), {"probe.sh"});
  EXPECT_TRUE(run.status.ExitedWith(4)) << run.status.Describe();
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("none"), std::string::npos);
}

}  // namespace
}  // namespace grivelholm::terminal
