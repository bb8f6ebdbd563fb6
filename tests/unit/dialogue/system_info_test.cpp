#include "dialogue/system_info.h"

#include <gtest/gtest.h>

#include <string>

#include "services/screen_keyboard.h"
#include "support/scripted_machine.h"

namespace grivelholm::dialogue {
namespace {

using services::Text;
using testing::ScriptedMachine;
using testing::TempDir;

constexpr std::uint32_t START_TICK = 1000;  // the scripted clock reads 10:00:00.00 here

Text Padded(const Text& text) {
  return text + Text(80 - text.size(), ' ');
}

class SystemInfoTest : public ::testing::Test {
 protected:
  SystemInfoTest() : m(dir.Path()), sys(m) { services::StartScreenKeyboard(sys); }

  TempDir dir;
  ScriptedMachine m;
  services::System sys;
};

// --- the values of the lines ---

struct NameCase {
  int code;
  const char* name;
};

class ProcessorNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ProcessorNames, NameTheCode) {
  EXPECT_EQ(ProcessorName(GetParam().code), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Codes, ProcessorNames,
                         ::testing::Values(NameCase{0, "NEC V20"}, NameCase{1, "8088"},
                                           NameCase{2, "80186"}, NameCase{3, "80286"},
                                           NameCase{4, "80386"}, NameCase{5, "80486"},
                                           NameCase{6, "unknown"}, NameCase{-1, "unknown"}),
                         [](const auto& testCase) {
                           const int code = testCase.param.code;
                           return code < 0 ? "CodeMinus" + std::to_string(-code)
                                           : "Code" + std::to_string(code);
                         });

struct VersionCase {
  std::int16_t major, minor;
  const char* text;
};

class VersionTexts : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionTexts, SignBlankAndTwoMinorDigits) {
  EXPECT_EQ(DosVersionText(GetParam().major, GetParam().minor), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionTexts,
                         ::testing::Values(VersionCase{5, 0, " 5.00"}, VersionCase{3, 5, " 3.05"},
                                           VersionCase{6, 22, " 6.22"},
                                           // Only the last two digits of the minor stay.
                                           VersionCase{7, 100, " 7.00"},
                                           VersionCase{1, 255, " 1.55"},
                                           VersionCase{20, 0, " 20.00"}),
                         [](const auto& testCase) {
                           return "Dos" + std::to_string(testCase.param.major) + "Minor" +
                                  std::to_string(testCase.param.minor);
                         });

// --- the lines on the screen ---

struct DosLineCase {
  const char* name;
  std::uint8_t al, ah;  // the raw answer of the version call
  bool drDos;
  const char* line;
};

class DosLines : public SystemInfoTest, public ::testing::WithParamInterface<DosLineCase> {};

TEST_P(DosLines, VersionAndSuffix) {
  m.version = platform::DosVersion{GetParam().al, GetParam().ah};
  m.drDos = GetParam().drDos;
  ShowSystemInfo(sys);
  EXPECT_EQ(m.Row(5), Padded(GetParam().line));
}

INSTANTIATE_TEST_SUITE_P(
    Systems, DosLines,
    ::testing::Values(
        DosLineCase{"Dos9", 9, 0, false, "\xFE  DOS Version: 9.00"},
        DosLineCase{"DrDos9", 9, 0, true, "\xFE  DOS Version: 9.00 (DR DOS)"},
        DosLineCase{"Os2Major10", 10, 0, false,
                    "\xFE  DOS Version: 10.00   OS/2 Compatibility Box"},
        DosLineCase{"DrDosBeatsOs2At10", 10, 0, true, "\xFE  DOS Version: 10.00 (DR DOS)"},
        DosLineCase{"Os2Major20", 20, 30, false,
                    "\xFE  DOS Version: 20.30   OS/2 Compatibility Box"},
        DosLineCase{"DrDosBeatsOs2At20", 20, 30, true, "\xFE  DOS Version: 20.30 (DR DOS)"},
        DosLineCase{"Dos1", 0, 0, false, "\xFE  DOS Version: 1.00"}),
    [](const auto& testCase) { return testCase.param.name; });

struct VideoLineCase {
  int code;
  bool monochrome;
  const char* line;
};

class VideoLines : public SystemInfoTest, public ::testing::WithParamInterface<VideoLineCase> {};

TEST_P(VideoLines, AdapterAndMonitor) {
  m.display = platform::VideoDisplay{GetParam().code, GetParam().monochrome};
  ShowSystemInfo(sys);
  EXPECT_EQ(m.Row(6), Padded(GetParam().line));
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, VideoLines,
    ::testing::Values(
        // Without a name the monitor text follows the label: two blanks before "on".
        VideoLineCase{0, false, "\xFE  Video Display:  on a color monitor"},
        VideoLineCase{0, true, "\xFE  Video Display:  on a monochrome monitor"},
        VideoLineCase{1, true, "\xFE  Video Display: MDA on a monochrome monitor"},
        VideoLineCase{2, true, "\xFE  Video Display: Hercules on a monochrome monitor"},
        VideoLineCase{3, false, "\xFE  Video Display: CGA on a color monitor"},
        VideoLineCase{4, false, "\xFE  Video Display: EGA on a color monitor"},
        VideoLineCase{5, true, "\xFE  Video Display: MCGA on a monochrome monitor"},
        VideoLineCase{6, false, "\xFE  Video Display: VGA on a color monitor"},
        VideoLineCase{6, true, "\xFE  Video Display: VGA on a monochrome monitor"},
        VideoLineCase{7, false, "\xFE  Video Display:  on a color monitor"},
        VideoLineCase{7, true, "\xFE  Video Display:  on a monochrome monitor"}),
    [](const auto& testCase) {
      return "Code" + std::to_string(testCase.param.code) +
             (testCase.param.monochrome ? "Monochrome" : "Color");
    });

TEST_F(SystemInfoTest, FiveLinesFromRowTwoInLightGrey) {
  // Leftovers of whatever ran before, in another colour, must go.
  m.video.Fill(0x1E);
  for (int column = 1; column <= 80; ++column) m.video.At(12, column).character = 'X';
  m.version = platform::DosVersion{6, 22};
  ShowSystemInfo(sys);

  const char* expected[] = {
      "",
      "\xFE  Processor: 80486",
      "\xFE  System Date: 12-22-2026",
      "\xFE  System Time: 10:00:02",
      "\xFE  DOS Version: 6.22",
      "\xFE  Video Display: VGA on a color monitor",
  };
  for (int row = 1; row <= 25; ++row) {
    Text line = row <= 6 ? expected[row - 1] : "";
    EXPECT_EQ(m.Row(row), Padded(line)) << "row " << row;
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(m.AttributeAt(row, column), 0x07) << "row " << row << ", column " << column;
    }
  }
  // The last line ended like the others: the cursor waits at the start of row 7.
  EXPECT_EQ(sys.screen.row, 7);
  EXPECT_EQ(sys.screen.column, 1);
}

TEST_F(SystemInfoTest, PausesOneSecondAfterEachLine) {
  ShowSystemInfo(sys);
  // Five delays of 18 ticks; the first tick of a delay may be a partial one.
  std::uint32_t elapsed = m.ticks - START_TICK;
  EXPECT_GE(elapsed, 5u * 17u);
  EXPECT_LE(elapsed, 5u * 18u);
}

struct KeyCase {
  int pause;             // the pause during which the key arrives, 1 to 5
  std::uint32_t atTick;  // after the start
  const char* time;      // what the time line shows
};

class KeyDuringPause : public SystemInfoTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyDuringPause, EndsThatPauseOnlyAndStaysQueued) {
  const KeyCase& c = GetParam();
  m.Type("d", START_TICK + c.atTick);
  ShowSystemInfo(sys);

  // The pauses after the key still last their full second.
  auto laterPauses = static_cast<std::uint32_t>(5 - c.pause);
  std::uint32_t elapsed = m.ticks - START_TICK;
  EXPECT_GE(elapsed, c.atTick + laterPauses * 17u);
  EXPECT_LE(elapsed, c.atTick + laterPauses * 18u);
  // The time is read when its line is written, after the pause before it.
  EXPECT_EQ(m.Row(4), Padded(Text("\xFE  System Time: ") + c.time));
  // The key is left for the menu.
  EXPECT_EQ(services::ReadKey(sys), "d");
}

// A key at tick 18k - 13 falls inside pause k whether the pauses before it took 17 or 18
// ticks. One second is 18.2 ticks; the time line rounds to whole seconds.
INSTANTIATE_TEST_SUITE_P(Pauses, KeyDuringPause,
                         ::testing::Values(KeyCase{1, 5, "10:00:01"}, KeyCase{2, 23, "10:00:01"},
                                           KeyCase{3, 41, "10:00:02"}, KeyCase{4, 59, "10:00:02"},
                                           KeyCase{5, 77, "10:00:02"}),
                         [](const auto& testCase) {
                           return "Pause" + std::to_string(testCase.param.pause);
                         });

}  // namespace
}  // namespace grivelholm::dialogue
