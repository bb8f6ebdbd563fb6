// The disk is the truth: what the program decides about a file comes from asking the disk
// at that moment, never from what a folder looked like before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "terminal/program_fixture.h"

namespace grivelholm::terminal {
namespace {

namespace fs = std::filesystem;

class DiskTruthTest : public ProgramTest {};

// tar, unzip, cp -a, rsync -t and touch put a folder's times back. A form file that arrives
// that way while the menu is shown is drawn by D, and neither emptied nor joined by an empty
// one in capitals.
TEST_F(DiskTruthTest, AFormFileThatArrivesWithTheFolderTimesPutBackIsDrawn) {
  PutOurMenu();
  const timespec hourAgo[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.Path().c_str(), hourAgo, 0), 0);
  auto s = Start();
  ASSERT_TRUE(WaitForOurMenu(*s));
  s->Send("x");  // a pass more, with the folder as it is
  ASSERT_TRUE(WaitForOurMenu(*s));
  const std::string form = ReadFile(OurArt("app2an.ans"));
  WriteFile(dir / "app2an.ans", form);
  ASSERT_EQ(utimensat(AT_FDCWD, dir.Path().c_str(), hourAgo, 0), 0);
  s->Send("D");
  EXPECT_TRUE(s->WaitForScreenText(OUR_FORM_MARK));
  s->Send("\x03");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_EQ(ReadFile(dir / "app2an.ans"), form);
  EXPECT_FALSE(fs::exists(dir / "APP2AN.ANS"));
}

// A menu renamed to another case between two passes is drawn from its new name; no empty
// file is made beside it.
TEST_F(DiskTruthTest, AMenuRenamedToAnotherCaseIsStillDrawn) {
  PutOurMenu();
  const timespec hourAgo[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.Path().c_str(), hourAgo, 0), 0);
  auto s = Start();
  ASSERT_TRUE(WaitForOurMenu(*s));
  fs::rename(dir / "appansi.ans", dir / "AppAnsi.Ans");
  // Marked, so that the next pass is told from the one shown now.
  WriteFile(dir / "AppAnsi.Ans", ReadFile(OurArt("appansi.ans")) + "\x1b[24;1HRENAMED");
  ASSERT_EQ(utimensat(AT_FDCWD, dir.Path().c_str(), hourAgo, 0), 0);
  s->Send("x");
  EXPECT_TRUE(s->WaitForScreenText("RENAMED"));
  EXPECT_TRUE(s->ScreenContains(OUR_MENU_MARK)) << s->Dump();
  s->Send("E");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_FALSE(fs::exists(dir / "APPANSI.ANS"));
  EXPECT_FALSE(fs::exists(dir / "appansi.ans"));
}

// A menu spelled as only a reading of the folder finds it (AppAnsi.Ans), in an untidy folder,
// is drawn at every pass as the disk has it then: renamed to another spelling, joined by a
// spelling that comes first, replaced by a link, deleted. And the answers go where a fresh
// run would put them: into the one other spelling of DEAD.TXT there, then into a spelling
// that comes first once it is there too.
TEST_F(DiskTruthTest, AMenuSpelledAsOnlyTheFolderHasItIsDrawnAsTheDiskHasItAtEveryPass) {
  const std::string menu = ReadFile(OurArt("appansi.ans"));
  const auto marked = [&menu](const char* mark) { return menu + "\x1b[24;1H" + mark; };
  PutOurForm();
  WriteFile(dir / "AppAnsi.Ans", marked("FIRST"));
  WriteFile(dir / "AppAnsi.Ans.bak", marked("COPY"));
  WriteFile(dir / "AppAnsi.An", marked("SHORT"));
  WriteFile(dir / "Dead.Txt", "an earlier run's answers\r\n");
  for (int i = 0; i < 200; ++i) WriteFile(dir / ("file" + std::to_string(i) + ".dat"), "");
  TempDir elsewhere;
  WriteFile(elsewhere / "menu", marked("LINKED"));

  const int err = open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(err, 0);
  SessionOptions o = Options();
  o.stderrDescriptor = err;
  auto s = Start(o);
  close(err);
  ASSERT_TRUE(s->WaitForScreenText("FIRST")) << s->Dump();
  // A wrong key, as a person presses it, and the menu drawn again.
  const auto pass = [&](const char* mark) {
    s->Send("x");
    s->Pump(std::chrono::milliseconds(150));
    return s->WaitForScreenText(mark);
  };
  EXPECT_TRUE(pass("FIRST")) << s->Dump();
  fs::rename(dir / "AppAnsi.Ans", dir / "APPansi.Ans");
  WriteFile(dir / "APPansi.Ans", marked("RENAMED"));
  EXPECT_TRUE(pass("RENAMED")) << s->Dump();
  EXPECT_TRUE(pass("RENAMED")) << s->Dump();
  WriteFile(dir / "APPAnsi.Ans", marked("BEFORE"));  // 'A' comes before 'a'
  EXPECT_TRUE(pass("BEFORE")) << s->Dump();
  fs::remove(dir / "APPAnsi.Ans");
  EXPECT_TRUE(pass("RENAMED")) << s->Dump();
  fs::remove(dir / "APPansi.Ans");
  fs::create_symlink(elsewhere / "menu", dir / "aPPANSI.ANS");
  EXPECT_TRUE(pass("LINKED")) << s->Dump();
  EXPECT_TRUE(pass("LINKED")) << s->Dump();

  // The answers: into the one other spelling there, as a fresh run would.
  const auto answers = [](const std::string& first) {
    std::string lines = first + "\r\n";
    for (int i = 0; i < 12; ++i) lines += "\r\n";
    return lines;
  };
  s->Send("D");
  ASSERT_TRUE(s->WaitForScreenText(OUR_FORM_MARK)) << s->Dump();
  s->Send("Nightfall\r" + std::string(12, '\r'));
  ASSERT_TRUE(s->WaitForScreenText("LINKED")) << s->Dump();
  EXPECT_EQ(ReadFile(dir / "Dead.Txt"), answers("Nightfall"));
  // A spelling of it that comes first arrives: the next answers go there, and nothing else
  // is made or touched.
  WriteFile(dir / "DEad.txt", "");
  s->Send("D");
  ASSERT_TRUE(s->WaitForScreenText(OUR_FORM_MARK)) << s->Dump();
  s->Send("Daybreak\r" + std::string(12, '\r'));
  ASSERT_TRUE(s->WaitForScreenText("LINKED")) << s->Dump();
  EXPECT_EQ(ReadFile(dir / "DEad.txt"), answers("Daybreak"));
  EXPECT_EQ(ReadFile(dir / "Dead.Txt"), answers("Nightfall"));
  EXPECT_FALSE(fs::exists(dir / "DEAD.TXT"));

  // Deleted: not found, so made empty in capitals, as a missing menu is, and named at the end.
  fs::remove(dir / "aPPANSI.ANS");
  s->Send("x");
  ASSERT_TRUE(s->WaitUntil([](const PtySession& t) { return !t.ScreenContains("LINKED"); },
                           "the menu gone from the screen"))
      << s->Dump();
  s->Send("E");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
  EXPECT_EQ(ReadFile(dir / "APPANSI.ANS"), "");
  EXPECT_NE(ReadFile(dir / "stderr").find("./APPANSI.ANS was missing"), std::string::npos)
      << ReadFile(dir / "stderr");
  EXPECT_EQ(ReadFile(dir / "AppAnsi.Ans.bak"), marked("COPY"));
  EXPECT_EQ(ReadFile(dir / "AppAnsi.An"), marked("SHORT"));
}

// A start directory whose path is longer than any call takes (4,096 bytes) works: its menu
// is drawn and the form's answers reach its DEAD.TXT.
TEST_F(DiskTruthTest, AStartDirectoryDeeperThanAnyPathWorks) {
  constexpr int DEPTH = 30;  // 30 x 201 bytes
  const std::string step(200, 'd');
  // Made, read and removed step by step from each parent: the whole path is too long.
  std::vector<int> folders{open(dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
  std::string climb;
  for (int i = 0; i < DEPTH; ++i) {
    ASSERT_EQ(mkdirat(folders.back(), step.c_str(), 0755), 0);
    folders.push_back(openat(folders.back(), step.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(folders.back(), 0);
    climb += "cd -P " + step + " && ";  // -P: the shell keeps no path of its own
  }
  const auto put = [&](const char* name, const std::string& bytes) {
    const int fd = openat(folders.back(), name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  };
  put("appansi.ans", ReadFile(OurArt("appansi.ans")));
  put("app2an.ans", ReadFile(OurArt("app2an.ans")));

  SessionOptions o = Options();
  o.program = "/bin/sh";
  o.arguments = {"-c", climb + "exec \"$0\"", ProgramUnderTest()};
  auto s = Start(o);
  EXPECT_TRUE(WaitForOurMenu(*s));
  s->Send("D");
  EXPECT_TRUE(s->WaitForScreenText(OUR_FORM_MARK));
  s->Send("Nightfall\r" + std::string(12, '\r'));
  EXPECT_TRUE(WaitForOurMenu(*s));
  s->Send("E");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe() << s->Dump();

  std::string answers;
  const int fd = openat(folders.back(), "DEAD.TXT", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char buffer[256];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
      answers.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
  }
  std::string expected = "Nightfall\r\n";
  for (int i = 0; i < 12; ++i) expected += "\r\n";
  EXPECT_EQ(answers, expected);

  for (const char* name : {"appansi.ans", "app2an.ans", "DEAD.TXT"}) {
    unlinkat(folders.back(), name, 0);
  }
  for (int i = DEPTH; i > 0; --i) {
    close(folders[static_cast<std::size_t>(i)]);
    EXPECT_EQ(unlinkat(folders[static_cast<std::size_t>(i - 1)], step.c_str(), AT_REMOVEDIR), 0);
  }
  close(folders.front());
}

}  // namespace
}  // namespace grivelholm::terminal
