// The disk is the truth: what the program decides about a file comes from asking the disk
// at that moment, never from what a folder looked like before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>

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

}  // namespace
}  // namespace grivelholm::terminal
