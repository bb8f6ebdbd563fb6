// Starts that can't have what they need, and what the program then says on standard error.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "terminal/program_fixture.h"

namespace grivelholm::terminal {
namespace {

namespace fs = std::filesystem;

// Any byte a terminal acts on other than the line end.
bool HoldsControls(const std::string& text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F || (byte >= 0x80 && byte < 0xA0)) {
      return true;
    }
  }
  return false;
}

class StartLimitsTest : public ProgramTest {
 protected:
  void SetUp() override {
    PutOurMenu();
    PutOurForm();
  }
};

// However few descriptors the process may have, the start says in words that they ran out
// and what the limit is, with status 1, and leaves the terminal as it was.
TEST_F(StartLimitsTest, TooFewDescriptorsAreNamedWithTheLimit) {
  // Below 5 the test's own harness leaves the loader no descriptor for the sanitizers'
  // library: the program never starts.
  for (const rlim_t limit : {5, 6, 7, 8, 9, 12, 15}) {
    SCOPED_TRACE(limit);
    SessionOptions o = Options();
    o.limits = {{RLIMIT_NOFILE, limit}};
    PtySession s(o);
    ASSERT_TRUE(s.WaitForExit());
    EXPECT_TRUE(s.Status()->ExitedWith(1)) << s.Status()->Describe();
    EXPECT_EQ(s.Raw(),
              "grivelholm-apply: too few file descriptors: the limit of open files "
              "(ulimit -n) is " +
                  std::to_string(limit) +
                  ", and the program needs 16 (for the terminal, its signals, drive C:, "
                  "a screen file and the answer file)\r\n");
    ASSERT_TRUE(s.ModesAfter().has_value());
    EXPECT_TRUE(SameModes(s.ModesBefore(), *s.ModesAfter()));
  }
}

// The figure it names is enough: a whole form, from C:\TVK too, and the end.
TEST_F(StartLimitsTest, TheDescriptorsItAsksForAreEnough) {
  fs::create_directories(dir / "TVK");
  fs::copy_file(OurArt("app2an.ans"), dir / "TVK/APP2AN.ANS");
  SessionOptions o = Options();
  o.limits = {{RLIMIT_NOFILE, 16}};
  o.environment = {{"GRIVELHOLM_DRIVE_C", dir.Path().string()}};
  auto s = Start(o);
  ASSERT_TRUE(WaitForOurMenu(*s));
  s->Send("M");
  ASSERT_TRUE(s->WaitForScreenText(OUR_FORM_MARK));
  s->Send(std::string(13, '\r'));
  ASSERT_TRUE(WaitForOurMenu(*s));
  s->Send("E");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe() << s->Dump();
  std::string thirteenEmptyLines;
  for (int i = 0; i < 13; ++i) thirteenEmptyLines += "\r\n";
  EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), thirteenEmptyLines);
}

// Descriptors the program was started with open (left by a shell, a board, a script) take
// numbers below the limit too: the start counts what is free and says so, in a door too,
// where the caller's folder would otherwise be the first thing to fail for want of one.
TEST_F(StartLimitsTest, DescriptorsLeftOpenCountAgainstTheLimit) {
  struct Case {
    const char* what;
    int inherited;
    bool door;
  };
  const Case cases[] = {
      {"six left open by a shell", 6, false},
      {"eight left open by a board", 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionOptions o = Options();
    o.limits = {{RLIMIT_NOFILE, 16}};
    o.inheritedDescriptors = c.inherited;
    if (c.door) o.arguments = {"--door", (fs::path(GRIVELHOLM_TEST_DATA_DIR) / "door/DOOR32.SYS")};
    PtySession s(o);
    ASSERT_TRUE(s.WaitForExit());
    EXPECT_TRUE(s.Status()->ExitedWith(1)) << s.Status()->Describe() << s.Dump();
    EXPECT_EQ(s.Raw(),
              "grivelholm-apply: too few file descriptors: the limit of open files "
              "(ulimit -n) is 16, and the program needs " +
                  std::to_string(16 + c.inherited) +
                  ": 16 (for the terminal, its signals, drive C:, a screen file and the answer "
                  "file) and the " +
                  std::to_string(c.inherited) + " it was started with open\r\n");
  }
  EXPECT_FALSE(FindFile(dir.Path(), "DEAD.TXT").has_value());
}

// The figure it names then is enough: a door's caller with eight descriptors left open
// fills the whole form.
TEST_F(StartLimitsTest, TheDescriptorsItAsksForBesideTheOnesLeftOpenAreEnough) {
  SessionOptions o = Options();
  o.limits = {{RLIMIT_NOFILE, 24}};
  o.inheritedDescriptors = 8;
  o.arguments = {"--door", (fs::path(GRIVELHOLM_TEST_DATA_DIR) / "door/DOOR32.SYS")};
  auto s = Start(o);
  ASSERT_TRUE(s->WaitForScreenText(OUR_MENU_MARK));
  s->Send("D");
  ASSERT_TRUE(s->WaitForScreenText(OUR_FORM_MARK));
  s->Send(std::string(13, '\r'));
  ASSERT_TRUE(s->WaitForScreenText(OUR_MENU_MARK));
  s->Send("E");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe() << s->Dump();
  std::string thirteenEmptyLines;
  for (int i = 0; i < 13; ++i) thirteenEmptyLines += "\r\n";
  std::vector<std::string> answerFiles;
  for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
    if (entry.path().filename() == "DEAD.TXT") answerFiles.push_back(ReadFile(entry.path()));
  }
  EXPECT_EQ(answerFiles, std::vector<std::string>{thirteenEmptyLines});
}

// A TERM, or a folder name, with escape sequences in it reaches standard error escaped: it
// neither retitles nor clears the user's terminal.
TEST_F(StartLimitsTest, StandardErrorCarriesNoControlBytes) {
  const std::string hostile =
      "\x1b]0;owned\a\x1b[2J\x9b"
      "2J";
  {
    Pipe errors;
    SessionOptions o = Options();
    o.term = hostile;
    o.stderrDescriptor = errors.Writer();
    PtySession s(o);
    ASSERT_TRUE(s.WaitForExit());
    const std::string said = errors.Drain();
    EXPECT_FALSE(HoldsControls(said)) << said;
    EXPECT_NE(said.find("TERM=\\e]0;owned\\a\\e[2J\\x9B2J"), std::string::npos) << said;
  }
  {
    // Drive C: in a folder of that name; the key M looks for C:\TVK there, which is missing.
    const fs::path drive = dir / hostile;
    fs::create_directories(drive);
    fs::copy_file(OurArt("appansi.ans"), drive / "appansi.ans");
    Pipe errors;
    SessionOptions o = Options();
    o.environment = {{"GRIVELHOLM_DRIVE_C", drive.string()}};
    o.stderrDescriptor = errors.Writer();
    auto s = Start(o);
    ASSERT_TRUE(WaitForOurMenu(*s));
    s->Send("M");
    ASSERT_TRUE(s->WaitForExit());
    EXPECT_TRUE(s->Status()->ExitedWith(76)) << s->Status()->Describe();
    const std::string said = errors.Drain();
    EXPECT_FALSE(HoldsControls(said)) << said;
    EXPECT_NE(said.find("\\e]0;owned\\a\\e[2J\\x9B2J/TVK"), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace grivelholm::terminal
