// The terminal's output modes while the program owns the terminal, and after it.
#include <gtest/gtest.h>
#include <termios.h>

#include "terminal/program_fixture.h"

namespace grivelholm::terminal {
namespace {

class OutputModesTest : public ProgramTest {};

// The kernel would otherwise look at every byte of every screen on its way out.
TEST_F(OutputModesTest, OutputIsNotProcessedWhileTheProgramRunsAndIsAgainAfter) {
  PutOurMenu();
  auto s = Start();
  ASSERT_TRUE(s->ModesBefore().c_oflag & OPOST) << "a fresh terminal processes its output";
  ASSERT_TRUE(WaitForOurMenu(*s));
  const std::optional<termios> running = s->Modes();
  ASSERT_TRUE(running.has_value());
  EXPECT_EQ(running->c_oflag & OPOST, 0u);
  s->Send("E");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(ReminderShown(*s, 7));
  ASSERT_TRUE(s->ModesAfter().has_value());
  EXPECT_TRUE(SameModes(s->ModesBefore(), *s->ModesAfter()));
}

}  // namespace
}  // namespace grivelholm::terminal
