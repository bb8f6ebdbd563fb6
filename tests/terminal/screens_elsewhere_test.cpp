// Outside a door, a screen drive C: lacks is read from the sample screens (or the directory
// the setting names), as DOS's APPEND found the program's own files from any directory;
// nothing is ever made or written there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "terminal/program_fixture.h"

namespace grivelholm::terminal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ScreensElsewhereTest : public ProgramTest {};

// A newcomer starts the installed program in an empty directory of their own (here with an
// empty menu an older version left behind): the sample menu and forms are drawn, the answers
// land where they started, and nothing is made beside the samples.
TEST_F(ScreensElsewhereTest, TheSampleScreensAreDrawnFromAnyDirectory) {
  WriteFile(dir / "APPANSI.ANS", "");
  SessionOptions o = Options();
  o.sampleScreens = true;
  auto s = Start(o);
  ASSERT_TRUE(WaitForOurMenu(*s)) << s->Dump();
  for (const char* key : {"M", "D"}) {
    SCOPED_TRACE(key);
    s->Send(key);
    ASSERT_TRUE(s->WaitForScreenText(OUR_FORM_MARK)) << s->Dump();
    s->Send(Answers(key));
    ASSERT_TRUE(WaitForOurMenu(*s)) << s->Dump();
  }
  s->Send("E");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
  EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), AnswerFile("D"));
  EXPECT_FALSE(FindFile(dir.Path(), "app2an.ans").has_value());
  EXPECT_FALSE(fs::exists(dir / "TVK"));
  EXPECT_FALSE(FindFile(SampleScreens(), "DEAD.TXT").has_value());
}

// The setting names another place, untidy as a shared one is: a stray DEAD.TXT there takes
// no answers, and a screen found nowhere is made empty in the current directory only.
TEST_F(ScreensElsewhereTest, OnlyReadsLookInTheScreensDirectory) {
  TempDir screens;
  WriteFile(screens / "appansi.ans", ReadFile(OurArt("appansi.ans")));
  WriteFile(screens / "DEAD.TXT", "someone's\r\n");
  const int err =
      open((screens / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(err, 0);
  SessionOptions o = Options();
  o.environment.emplace_back("GRIVELHOLM_SCREENS", screens.Path().string());
  o.stderrDescriptor = err;
  auto s = Start(o);
  close(err);
  ASSERT_TRUE(WaitForOurMenu(*s)) << s->Dump();
  s->Send("D");
  s->Pump(300ms);
  s->Send(Answers("b"));
  ASSERT_TRUE(WaitForOurMenu(*s)) << s->Dump();
  s->Send("E");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
  EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), AnswerFile("b"));
  EXPECT_EQ(ReadFile(screens / "DEAD.TXT"), "someone's\r\n");
  ASSERT_TRUE(fs::exists(dir / "APP2AN.ANS"));
  EXPECT_EQ(fs::file_size(dir / "APP2AN.ANS"), 0U);
  EXPECT_FALSE(FindFile(screens.Path(), "app2an.ans").has_value());
  EXPECT_FALSE(FindFile(dir.Path(), "appansi.ans").has_value());
  EXPECT_NE(ReadFile(screens / "stderr").find("./APP2AN.ANS was missing"), std::string::npos)
      << ReadFile(screens / "stderr");
}

}  // namespace
}  // namespace grivelholm::terminal
