// What the program says, and leaves on the terminal, where a file or the terminal is far
// outside the usual: sizes past 32 bits, windows of one cell or of 65535 x 65535.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>

#include "terminal/program_fixture.h"

namespace grivelholm::terminal {
namespace {

namespace fs = std::filesystem;

class DiagnosticsTest : public ProgramTest {};

// A screen file of 5 GiB is reported at its real size, not at what a DOS length holds.
TEST_F(DiagnosticsTest, AHugeScreenFileIsReportedAtItsRealSize) {
  {
    // Sparse: it takes no room on the disk.
    WriteFile(dir / "appansi.ans", "");
    fs::resize_file(dir / "appansi.ans", 5ull << 30);
  }
  PtySession s(Options());
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_TRUE(s.Status()->ExitedWith(1)) << s.Status()->Describe();
  EXPECT_NE(s.Raw().find("grivelholm-apply: appansi.ans is 5,368,709,120 bytes; a screen file "
                         "may have at most 32,750"),
            std::string::npos)
      << s.Dump();
}

// What the terminal library sends while it starts would switch a terminal to its other
// screen or set a scroll region, and nothing would undo it.
bool HoldsTheLibrarysOwnOutput(const std::string& raw) {
  static const std::regex LIBRARY_SEQUENCES(
      R"(\x1b\[\?(1049|1047|47)[hl]|\x1b\[[0-9;]*r|\x1b7|\x1b8)");
  return std::regex_search(raw, LIBRARY_SEQUENCES);
}

// At any size, however small, nothing of the terminal library's own output reaches the
// terminal, and the end leaves the terminal as it was.
TEST_F(DiagnosticsTest, TinyTerminalsGetNothingOfTheLibrarysOwnOutput) {
  PutOurMenu();
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 2},  {1, 3}, {2, 1},  {3, 1},
                                       {2, 2}, {1, 80}, {3, 3}, {24, 1}, {25, 80}};
  for (const auto& [rows, columns] : sizes) {
    SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(columns));
    SessionOptions o = Options();
    o.rows = rows;
    o.columns = columns;
    PtySession s(o);
    // A screen too small to show takes no keys: the end comes by a signal.
    usleep(300'000);
    s.Signal(SIGTERM);
    ASSERT_TRUE(s.WaitForExit());
    EXPECT_TRUE(s.Status()->ExitedWith(143)) << s.Status()->Describe();
    EXPECT_FALSE(HoldsTheLibrarysOwnOutput(s.Raw())) << s.Dump();
    ASSERT_TRUE(s.ModesAfter().has_value());
    EXPECT_TRUE(SameModes(s.ModesBefore(), *s.ModesAfter()));
  }
}

// A window of 65535 x 65535 cells (a size some terminals report for a moment) is drawn in,
// or refused for what it is; never blamed on the terminal's description.
TEST_F(DiagnosticsTest, AHugeWindowIsNotBlamedOnTheTerminalsDescription) {
  PutOurMenu();
  SessionOptions o = Options();
  o.program = "/bin/sh";
  o.arguments = {"-c", "stty rows 65535 cols 65535 && exec \"$0\"", ProgramUnderTest()};
  auto s = Start(o);
  ASSERT_TRUE(WaitForOurMenu(*s));
  s->Send("E");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe() << s->Dump();
  EXPECT_EQ(s->Raw().find("description"), std::string::npos) << s->Dump();
}

}  // namespace
}  // namespace grivelholm::terminal
