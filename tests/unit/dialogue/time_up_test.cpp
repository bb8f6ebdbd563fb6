// An end the host makes when time is up (a door's caller idle, or out of time): the program
// ends at once wherever it waits, says why on the screen, and keeps every answer entered.
#include <gtest/gtest.h>

#include <string>

#include "dialogue/application_form.h"
#include "dialogue/menu_loop.h"
#include "dialogue/screen_files.h"
#include "services/failure.h"
#include "services/screen_keyboard.h"
#include "support/scripted_machine.h"

namespace grivelholm::dialogue {
namespace {

using testing::ScriptedMachine;
using testing::TempDir;

const std::string REASON = "No key was pressed for 10 minutes, so the application ends here.";

struct Rig {
  Rig() {
    testing::WriteFile(dir / "appansi.ans", "\x1b[1;1HMENU");
    testing::WriteFile(dir / "app2an.ans", "\x1b[1;1HFORM");
  }
  // Runs the program; the time is up once `keys` keys have been taken.
  services::ProgramEnd RunUntilTimeUp(int keys) {
    int taken = 0;
    m.onTakeKey = [this, keys, taken]() mutable {
      if (++taken == keys) m.timeUp = {3, REASON};
    };
    try {
      ProgramEntry(sys);
    } catch (const services::ProgramEnd& end) {
      return end;
    }
    ADD_FAILURE() << "the program did not end";
    return {};
  }
  bool ScreenShows(const std::string& text) const {
    for (int row = 1; row <= platform::SCREEN_ROWS; ++row) {
      if (m.Row(row).find(text) != std::string::npos) return true;
    }
    return false;
  }

  TempDir dir;
  ScriptedMachine m{dir.Path()};
  services::System sys{m};
};

TEST(TimeUp, InAFieldEndsTheProgramKeepingTheAnswersEntered) {
  Rig rig;
  rig.m.TypeKeys("DAda\rBerg\rhalf typ");
  // The time is up while the third answer is being typed.
  services::ProgramEnd end = rig.RunUntilTimeUp(12);
  EXPECT_EQ(end.status, 3);
  EXPECT_EQ(end.cause, services::EndCause::TimeUp);
  EXPECT_EQ(testing::ReadFile(rig.dir / "DEAD.TXT"), "Ada\r\nBerg\r\n");
  EXPECT_TRUE(rig.ScreenShows(REASON));
  ASSERT_TRUE(end.written.has_value());
  EXPECT_EQ(end.written->lines, 2u);
}

TEST(TimeUp, AtTheMenuEndsTheProgramAndSaysWhy) {
  Rig rig;
  rig.m.TypeKeys("x");
  services::ProgramEnd end = rig.RunUntilTimeUp(1);
  EXPECT_EQ(end.status, 3);
  EXPECT_TRUE(rig.ScreenShows(REASON));
  struct Names final : services::HostNames {
    std::string HostPath(const services::Text&) override { return {}; }
    std::string SignalName(int) override { return {}; }
  } names;
  std::optional<std::string> line = services::ExplainEnd(end, names);
  ASSERT_TRUE(line.has_value());
  EXPECT_NE(line->find(REASON), std::string::npos);
}

}  // namespace
}  // namespace grivelholm::dialogue
