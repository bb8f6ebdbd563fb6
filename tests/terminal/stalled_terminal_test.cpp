// A terminal that stops taking bytes (a stalled telnet or ssh connection, a board that no
// longer reads its door's pty) never holds the program: signals, Ctrl+C and a door's own
// limits end it all the same, with the answers typed kept and the terminal's modes back.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "terminal/program_fixture.h"

namespace grivelholm::terminal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A screen whose every cell changes both colours, so that one drawing of it is far more
// than a pseudo-terminal holds unread; `mark` on its last row.
std::string HeavyScreen(std::string_view mark) {
  std::string art;
  for (int row = 1; row <= 25; ++row) {
    art += "\x1b[" + std::to_string(row) + ";1H";
    for (int column = 1; column <= 79; ++column) {
      const int fg = (row + column) % 8;
      const int bg = (row * 3 + column * 5) % 8;
      art += "\x1b[0;" + std::string(column % 2 == 0 ? "1;" : "") + "3" + std::to_string(fg) +
             ";4" + std::to_string(bg == fg ? (bg + 1) % 8 : bg) + "m" +
             static_cast<char>('A' + (row + column) % 26);
    }
  }
  return art + "\x1b[25;1H\x1b[0m" + std::string(mark);
}

std::string DropFile(int secondsLeft) {
  std::vector<std::string> lines(52, "0");
  lines[0] = "COM1:";
  lines[9] = "Ada Lovelace";
  lines[17] = std::to_string(secondsLeft);
  lines[18] = std::to_string(secondsLeft / 60);
  lines[19] = "GR";
  lines[25] = "3";
  lines[35] = "Ada";
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

struct StallCase {
  const char* what;
  bool door;
  std::optional<int> signal;  // sent while the terminal takes nothing
  const char* typed;          // typed meanwhile, or null
  const char* idleSeconds;    // GRIVELHOLM_IDLE_SECONDS in a door
  int secondsLeft;            // the drop file's time left
  int status;
};

class StalledTerminalTest : public ProgramTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StalledTerminalTest, EndsWithTheAnswersKeptAndTheModesBack) {
  const StallCase& c = GetParam();
  WriteFile(dir / "appansi.ans", HeavyScreen(OUR_MENU_MARK));
  WriteFile(dir / "app2an.ans", HeavyScreen(OUR_FORM_MARK));
  SessionOptions o = Options();
  o.colorTerm = "truecolor";
  TempDir node;
  if (c.door) {
    WriteFile(node / "DOOR.SYS", DropFile(c.secondsLeft));
    o.arguments = {"--door", (node / "DOOR.SYS").string()};
    o.environment.emplace_back("GRIVELHOLM_IDLE_SECONDS", c.idleSeconds);
    o.cp437Terminal = true;
  }
  auto s = Start(o);
  for (int i = 0; i < 100 && !s->ScreenContains(OUR_MENU_MARK); ++i) {
    s->Send("x");  // past the report's pauses
    s->Pump(50ms);
  }
  ASSERT_TRUE(WaitForOurMenu(*s));
  s->Send("D");
  ASSERT_TRUE(s->WaitForScreenText(OUR_FORM_MARK));
  s->Send("A1\rA2\r");
  ASSERT_TRUE(s->WaitForScreenText("A2"));

  // From here on nothing is read: each new size asks for the whole screen again.
  for (int i = 0; i < 6; ++i) {
    s->Resize(25, i % 2 == 0 ? 81 : 80);
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_GT(s->Unread(), 2048u) << "the terminal should hold the program's bytes unread";
  if (c.typed != nullptr) s->Send(c.typed);
  if (c.signal) s->Signal(*c.signal);

  ASSERT_TRUE(s->WaitForExitUnread(20s));
  EXPECT_TRUE(s->Status()->ExitedWith(c.status)) << s->Status()->Describe();
  const fs::path answers = c.door ? dir / "ADA-3" / "DEAD.TXT" : dir / "DEAD.TXT";
  EXPECT_EQ(ReadFile(answers), "A1\r\nA2\r\n");
  ASSERT_TRUE(s->ModesAfter().has_value());
  EXPECT_TRUE(SameModes(s->ModesBefore(), *s->ModesAfter()));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, StalledTerminalTest,
    ::testing::Values(StallCase{"SigtermOutsideADoor", false, SIGTERM, nullptr, "0", 0,
                                128 + SIGTERM},
                      StallCase{"CtrlCOutsideADoor", false, std::nullopt, "\x03", "0", 0, 0},
                      StallCase{"SighupInADoor", true, SIGHUP, nullptr, "0", 3600, 128 + SIGHUP},
                      StallCase{"CtrlCInADoor", true, std::nullopt, "\x03", "0", 3600, 0},
                      StallCase{"TheIdleLimitInADoor", true, std::nullopt, nullptr, "3", 3600, 3},
                      StallCase{"TheTimeLeftInADoor", true, std::nullopt, nullptr, "0", 12, 4}),
    [](const ::testing::TestParamInfo<StallCase>& test) { return std::string(test.param.what); });

}  // namespace
}  // namespace grivelholm::terminal
