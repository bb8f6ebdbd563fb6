// The answer file where the disk or its locks do less than they say, in a folder left
// untidy by earlier runs: a disk found full only when an answer reaches it, a failing disk,
// and two copies on a file system whose locks do nothing. The faults are planted in the
// kernel's calls of the real binary.
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "terminal/program_fixture.h"

namespace grivelholm::terminal {
namespace {

namespace fs = std::filesystem;
using testing::SyscallFault;

class DiskFaultsTest : public ProgramTest {
 protected:
  void SetUp() override {
    PutOurMenu();
    PutOurForm();
    // What a user's folder holds after earlier runs: an answer file, another spelling of
    // it, a copy and a link to it.
    WriteFile(dir / "DEAD.TXT", "an old run's answers\r\n");
    WriteFile(dir / "Dead.Txt", "another spelling's\r\n");
    WriteFile(dir / "dead.txt.bak", "kept\r\n");
    fs::create_symlink("DEAD.TXT", dir / "LAST.TXT");
  }

  // Everything beside DEAD.TXT is as it was.
  void ExpectTheRestUntouched() const {
    EXPECT_EQ(ReadFile(dir / "Dead.Txt"), "another spelling's\r\n");
    EXPECT_EQ(ReadFile(dir / "dead.txt.bak"), "kept\r\n");
    EXPECT_TRUE(fs::is_symlink(dir / "LAST.TXT"));
    EXPECT_EQ(fs::read_symlink(dir / "LAST.TXT"), "DEAD.TXT");
  }

  // Opens the form and waits until the answer file has been emptied for it.
  std::unique_ptr<PtySession> StartInTheForm(const SessionOptions& o) {
    auto s = Start(o);
    // Taken as the menu's first key, it cuts the report short.
    s->Send("D");
    EXPECT_TRUE(s->WaitForScreenText(OUR_FORM_MARK));
    EXPECT_TRUE(s->WaitUntil([&](const PtySession&) { return ReadFile(dir / "DEAD.TXT").empty(); },
                             "DEAD.TXT emptied"));
    return s;
  }

  // Types an answer and Enter, and waits until the file holds `then`.
  void Answer(PtySession& s, const std::string& answer, const std::string& then) {
    s.Send(answer + "\r");
    EXPECT_TRUE(s.WaitUntil([&](const PtySession&) { return ReadFile(dir / "DEAD.TXT") == then; },
                            "DEAD.TXT holding " + then));
  }
};

// Room that runs out only when the answer reaches the disk (a quota a server counts, a
// file system that allocates late) is a full disk, error 61, with its advice; a failing
// disk is its own error. The answer the write took stays in the file.
TEST_F(DiskFaultsTest, WhatTheDiskSaysWhenAnAnswerReachesItIsTold) {
  struct Case {
    const char* what;
    int error;
    int number;
    const char* said;
  };
  const Case cases[] = {
      {"no room", ENOSPC, 61, "error 61 (disk full) writing DEAD.TXT"},
      {"over the quota", EDQUOT, 61, "error 61 (disk full) writing DEAD.TXT"},
      {"a failing disk", EIO, 57, "error 57 (device I/O error) writing DEAD.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionOptions o = Options();
    o.syscallFaults = {{SYS_fdatasync, c.error}};
    auto s = StartInTheForm(o);
    s->Send("Nightfall\r");
    ASSERT_TRUE(s->WaitForExit());
    EXPECT_TRUE(s->Status()->ExitedWith(c.number)) << s->Status()->Describe() << s->Dump();
    EXPECT_TRUE(FindErrorLine(*s, c.number).has_value()) << s->Dump();
    EXPECT_NE(s->Raw().find(c.said), std::string::npos) << s->Raw();
    EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), "Nightfall\r\n");
    ExpectTheRestUntouched();
    WriteFile(dir / "DEAD.TXT", "an old run's answers\r\n");
  }
}

// On a file system whose locks do nothing, a second copy that opens the form in the same
// folder empties the first copy's answer file. The first copy, at its next answer, ends
// with error 70 and writes nothing into the second copy's file, which ends whole.
TEST_F(DiskFaultsTest, WhereLocksDoNothingASecondCopysAnswersStayWhole) {
  SessionOptions o = Options();
  o.syscallFaults = {{SYS_flock, 0}};
  auto first = StartInTheForm(o);
  Answer(*first, "A1", "A1\r\n");
  Answer(*first, "A2", "A1\r\nA2\r\n");
  Answer(*first, "A3", "A1\r\nA2\r\nA3\r\n");

  auto second = StartInTheForm(o);
  Answer(*second, "B1", "B1\r\n");
  first->Send("A4\r");
  ASSERT_TRUE(first->WaitForExit());
  EXPECT_TRUE(first->Status()->ExitedWith(70)) << first->Status()->Describe() << first->Dump();
  EXPECT_NE(first->Raw().find("error 70 (permission denied) writing DEAD.TXT"), std::string::npos)
      << first->Raw();
  EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), "B1\r\n");

  std::string all = "B1\r\n";
  for (int field = 2; field <= 13; ++field) {
    all += "B" + std::to_string(field) + "\r\n";
    Answer(*second, "B" + std::to_string(field), all);
  }
  ASSERT_TRUE(WaitForOurMenu(*second));
  second->Send("E");
  ASSERT_TRUE(second->WaitForExit());
  EXPECT_TRUE(second->Status()->ExitedWith(0)) << second->Status()->Describe();
  EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), all);
  ExpectTheRestUntouched();
}

}  // namespace
}  // namespace grivelholm::terminal
