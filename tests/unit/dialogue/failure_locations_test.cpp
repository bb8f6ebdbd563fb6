// The locations on the error line are the program's own fixed numbers: users of different
// versions report the same number for the same failing call.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dialogue/menu_loop.h"
#include "services/failure.h"
#include "support/scripted_machine.h"

namespace grivelholm::dialogue {
namespace {

using testing::ScriptedMachine;
using testing::TempDir;

constexpr int FIELD_COUNT = 13;
const std::string ERROR_PREFIX = "Error 71 at pgm-ctr: ";

// What a whole run did: the report, the menu, the form of the key D with an answer of one
// letter in each field, the menu again, E.
struct RunResult {
  int dosFileCalls = 0;
  std::optional<std::uint32_t> location;  // on the error line, if there was one
};

// That run, in which the DOS file call of number `failingCall` (0: none) meets a drive that
// is not ready.
RunResult RunFailing(int failingCall) {
  TempDir dir;
  testing::WriteFile(dir / "appansi.ans", "MENU");
  testing::WriteFile(dir / "app2an.ans", "FORM");
  ScriptedMachine m(dir.Path());
  m.criticalErrorAtCall = failingCall;
  std::string keys = "D";
  for (int field = 0; field < FIELD_COUNT; ++field) keys += "a\r";
  m.TypeKeys(keys + "E");
  services::System sys(m);
  try {
    ProgramEntry(sys);
  } catch (const services::ProgramEnd&) {
  }
  RunResult run{.dosFileCalls = m.DosFileCalls(), .location = std::nullopt};
  for (int row = 1; row <= platform::VideoBuffer::rows; ++row) {
    const std::string text = m.Row(row);
    if (text.starts_with(ERROR_PREFIX)) run.location = std::stoul(text.substr(ERROR_PREFIX.size()));
  }
  return run;
}

TEST(FailureLocations, EveryFileCallOfARunNamesItsFixedLocation) {
  // Each screen file: opening it, its length, reading it, closing it.
  const std::vector<std::uint32_t> screenFile = {65557, 65558, 65568, 65570};
  std::vector<std::uint32_t> expected = screenFile;                       // the menu
  expected.insert(expected.end(), screenFile.begin(), screenFile.end());  // the form's screen
  expected.push_back(99);                                                 // opening DEAD.TXT
  for (int field = 0; field < FIELD_COUNT; ++field) {
    expected.push_back(77);  // the answer
    expected.push_back(78);  // its line end
  }
  expected.push_back(118);                                                // closing DEAD.TXT
  expected.insert(expected.end(), screenFile.begin(), screenFile.end());  // the menu again

  // Several DOS calls belong to one call of the program's (opening is open, device check,
  // seek): the locations in the order met, each once for a run of calls. The open of an
  // answer file that is not there yet is tried again as a create, and its error with it.
  const RunResult clean = RunFailing(0);
  ASSERT_FALSE(clean.location);
  std::vector<std::uint32_t> met;
  for (int call = 1; call <= clean.dosFileCalls; ++call) {
    const std::optional<std::uint32_t> location = RunFailing(call).location;
    if (location && (met.empty() || met.back() != *location)) met.push_back(*location);
  }
  EXPECT_EQ(met, expected);
}

}  // namespace
}  // namespace grivelholm::dialogue
