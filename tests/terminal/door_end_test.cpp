// A door's end as its caller meets it: the last screen (why the door ended, the reminder)
// stays a moment before the board draws over it, and a key ends the moment.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "terminal/program_fixture.h"

namespace grivelholm::terminal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Door32(int minutes) {
  const std::vector<std::string> lines = {
      "2", "-1", "115200", "Board", "3", "Ada Lovelace", "Ada", "20", std::to_string(minutes),
      "1", "1"};
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

class DoorEndTest : public ProgramTest {
 protected:
  void SetUp() override {
    PutOurMenu();
    PutOurForm();
  }
  TempDir node;
};

TEST_F(DoorEndTest, TheLastScreenStaysUntilAKeyAndOnlyThenIsTheEndTold) {
  struct Case {
    const char* what;
    const char* idleSeconds;
    std::function<void(PtySession&)> toTheEnd;
    std::string shown;  // on the last screen
    int status;
    const char* told;  // on standard error after the end, or null
  };
  const Case cases[] = {
      {"the reminder after E", "0", [](PtySession& s) { s.Send("E"); },
       std::string(CLOSING_REMINDER[0]), 0, nullptr},
      {"an idle caller", "2", [](PtySession&) {}, "No key was pressed for 2 seconds", 3,
       "No key was pressed for 2 seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(node / "DOOR32.SYS", Door32(60));
    Pipe errors;
    SessionOptions o = Options();
    o.arguments = {"--door", (node / "DOOR32.SYS").string()};
    o.environment.emplace_back("GRIVELHOLM_IDLE_SECONDS", c.idleSeconds);
    o.cp437Terminal = true;
    o.stderrDescriptor = errors.Writer();
    auto s = StartDoor(o);
    errors.CloseWriter();
    ASSERT_TRUE(s->ScreenContains(OUR_MENU_MARK));
    c.toTheEnd(*s);
    ASSERT_TRUE(s->WaitForScreenText(c.shown));
    // The screen is there, and the program waits with it: a moment later (far less than the
    // wait, far more than an end takes) nothing has been told after the end yet.
    s->Pump(200ms);
    EXPECT_TRUE(s->Running());
    EXPECT_EQ(errors.Drain(), "");
    s->Send(" ");
    ASSERT_TRUE(s->WaitForExit());
    EXPECT_TRUE(s->Status()->ExitedWith(c.status)) << s->Status()->Describe();
    EXPECT_TRUE(s->ScreenContains(c.shown)) << s->Dump();
    const std::string told = errors.Drain();
    if (c.told != nullptr) {
      EXPECT_NE(told.find(c.told), std::string::npos) << told;
    }
  }
}

}  // namespace
}  // namespace grivelholm::terminal
