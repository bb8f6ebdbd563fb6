/*
 * Checks how a failed call becomes an error number, then an error line on the screen, and at the
 * end of a run one sentence for the user. The code tables are compared entry by entry, and
 * CheckDos is tested for which code it looks up in them. The code that ends a run throws
 * ProgramEnd, which is both the way out and the record of what happened, so the tests catch it and
 * compare its fields. ExplainEnd then turns such a record into text, with a HostNames object
 * supplying paths, signal names and file sizes.
 */
#include "services/failure.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "services/file_channels.h"
#include "services/screen_keyboard.h"
#include "support/scripted_machine.h"

namespace grivelholm::services {
namespace {

using testing::ScriptedMachine;
using testing::TempDir;

// The list runs from 0 to 34 without a gap. Codes 80 and 0xFFFF stand for those far beyond it and
// give 75, as 34 does.
TEST(ErrorTables, DosCodes) {
  struct Case {
    std::uint16_t code;
    int number;
  };
  for (Case c :
       {Case{0, 51},     Case{1, 75},  Case{2, 53},  Case{3, 76},  Case{4, 67},   Case{5, 75},
        Case{6, 51},     Case{7, 241}, Case{8, 7},   Case{9, 241}, Case{10, 241}, Case{11, 51},
        Case{12, 51},    Case{13, 51}, Case{14, 68}, Case{15, 68}, Case{16, 75},  Case{17, 74},
        Case{18, 53},    Case{19, 70}, Case{20, 68}, Case{21, 71}, Case{22, 51},  Case{23, 72},
        Case{24, 51},    Case{25, 72}, Case{26, 72}, Case{27, 72}, Case{28, 27},  Case{29, 72},
        Case{30, 72},    Case{31, 57}, Case{32, 70}, Case{33, 70}, Case{34, 75},  Case{80, 75},
        Case{0xFFFF, 75}}) {
    EXPECT_EQ(DosErrorNumber(c.code), c.number) << "DOS code " << c.code;
  }
}

// A critical code k has the number of DOS code 19 + k up to k = 12: critical 2 and DOS 21 both
// give 71. From 13 on the two part, since critical 13 gives 51 but DOS 32 gives 70.
TEST(ErrorTables, CriticalCodesMatchDosCodesNineteenOn) {
  const int expected[16] = {70, 68, 71, 51, 72, 51, 72, 72, 72, 27, 72, 72, 57, 51, 51, 51};
  for (std::uint8_t k = 0; k < 16; ++k) {
    // The int{k} is needed for the message, because a stream prints a std::uint8_t as a character.
    EXPECT_EQ(CriticalErrorNumber(k), expected[k]) << "critical code " << int{k};
    if (k <= 12) {
      EXPECT_EQ(CriticalErrorNumber(k), DosErrorNumber(std::uint16_t(19 + k)));
    }
  }
}

class FailureTest : public ::testing::Test {
 protected:
  FailureTest() : m(dir.Path()), sys(m) { StartScreenKeyboard(sys); }
  // Gives 0 when CheckDos lets the status pass. A Failure alone is caught, so a ProgramEnd thrown
  // here would escape and fail the test.
  int NumberOf(platform::DosStatus status) {
    try {
      CheckDos(sys, status, NO_LOCATION);
    } catch (const Failure& f) {
      return f.number;
    }
    return 0;
  }
  // The order of these three members matters: the machine is built on the directory's path and the
  // system on the machine, and destruction runs the other way round.
  TempDir dir;
  ScriptedMachine m;
  System sys;
};

TEST_F(FailureTest, WhichCodeIsLookedUp) {
  std::uint16_t handle = 0;
  // A failed call: under DOS 3 or later the extended error decides.
  platform::DosStatus missing =
      m.Open("nothere.txt", platform::DosAccess::Read, platform::FileUse::Read, handle);
  ASSERT_TRUE(missing.Failed());
  // The version is changed after the failed call, so what is tested is how CheckDos goes by it at
  // the time of the lookup. 53 is the table's number for DOS code 2.
  m.version = {5, 0};
  EXPECT_EQ(NumberOf(missing), 53);
  // Before DOS 3 the returned code decides, every code of 19 or more counting as 19.
  m.version = {2, 11};
  // 76 belongs to code 3, the one handed in. The failed open above left 53 as its number, so an
  // extended error still being consulted would show.
  EXPECT_EQ(NumberOf(platform::DosStatus::Error(3)), 76);
  EXPECT_EQ(NumberOf(platform::DosStatus::Error(40)), 70);
  EXPECT_EQ(NumberOf(platform::DosStatus::Ok()), 0);
}

TEST_F(FailureTest, FailureLocationIsThePartAboveThePosition) {
  // The part sits above the low 16 bits: 1 * 65536 + 21 = 65557. MAIN_PART is 0, so its locations
  // equal the bare position.
  EXPECT_EQ((FailureLocation{SCREEN_FILE_PART, 21}.Value()), 65557u);
  EXPECT_EQ((FailureLocation{MAIN_PART, 99}.Value()), 99u);
  EXPECT_EQ(NO_LOCATION.Value(), 0u);
}

TEST_F(FailureTest, ErrorLineWithoutLocation) {
  // A cursor in mid-line on the bottom row and a colour other than the default make sure that
  // FatalError itself starts a new line and resets the colour.
  MoveCursor(sys, 25, 5, NO_LOCATION);
  SetColor(sys, {.foreground = 4, .background = 1}, NO_LOCATION);
  try {
    FatalError(sys, Failure{61, 0});
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 61);
  }
  // On the bottom row the line end scrolls first.
  EXPECT_EQ(m.Row(25).substr(0, 9), "Error 61 ");
  // Foreground 4 on background 1 would be attribute 0x14, so 0x07 shows that the colour set above
  // is not used for the error line.
  EXPECT_EQ(m.AttributeAt(25, 1), 0x07);
  EXPECT_EQ(sys.screen.column, 9);  // no line end after it
}

TEST_F(FailureTest, ErrorLineWithProgramPart) {
  try {
    FatalError(sys, Failure{76, (1u << 16) | 42u});
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 76);
  }
  // The number is the location as one value, 65536 + 42 = 65578. The text ends after one blank;
  // the further blanks compared here are the empty rest of the row.
  EXPECT_EQ(m.Row(2).substr(0, 29), "Error 76 at pgm-ctr: 65578   ");
}

TEST_F(FailureTest, StartUpChecks) {
  struct Case {
    platform::DosVersion version;
    platform::MemoryAnswer memory;
    const char* message;  // nullptr: the checks pass
    const char* explanation;
  };
  // Each failing case breaks one check alone: 1.0 has plenty of memory, and 2.0 is the lowest
  // version that passes. 0x0FFF paragraphs of 16 bytes are 65,520 bytes, 63 KiB when rounded down,
  // while 0x1000 in the last case is exactly enough.
  for (Case c :
       {Case{{1, 0}, {0xFFFF, 0x1000}, "No DOS 2.0+", "the DOS version is older than 2.0"},
        Case{{2, 0},
             {0x0FFF, 0x1000},
             "Program too big",
             "too little memory: the process's limits leave 63 KiB, the program needs 64 KiB"},
        Case{{6, 22}, {0x1000, 0x1000}, nullptr, nullptr}}) {
    // Each case has a machine of its own, so stringOutBytes starts empty and holds the output of
    // one run. The checks must also work before StartScreenKeyboard, which is not called here.
    ScriptedMachine machine(dir.Path());
    System system(machine);
    machine.version = c.version;
    machine.memory = c.memory;
    if (c.message == nullptr) {
      EXPECT_NO_THROW(RunStartUpChecks(system));
      EXPECT_EQ(machine.stringOutBytes, "");
      continue;
    }
    try {
      RunStartUpChecks(system);
      // Reached when no check throws; without it the expectations in the catch block would be
      // skipped in silence.
      ADD_FAILURE() << "the check should fail";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.status, 1);
      EXPECT_EQ(end.cause, EndCause::StartUpCheck);
      EXPECT_EQ(end.message, c.explanation);
    }
    EXPECT_EQ(machine.stringOutBytes, c.message);  // no line end after it
  }
}

TEST_F(FailureTest, RunProgramTurnsAFailureIntoTheErrorLine) {
  try {
    RunProgram(sys, [&] { Fail(75, FailureLocation{MAIN_PART, 12}); });
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 75);
  }
  EXPECT_EQ(m.Row(2).substr(0, 25), "Error 75 at pgm-ctr: 12  ");
  EXPECT_TRUE(m.cursorVisible);
}

// A failed file operation ends the run knowing what it was doing, on which name, and how
// many lines the answer file holds.
TEST_F(FailureTest, TheEndOfAFailureKnowsTheOperationTheNameAndTheAnswersOnDisk) {
  // The end is copied out of the catch block, so the assertion below can tell a run that ended
  // normally from one with wrong fields.
  std::optional<ProgramEnd> ended;
  try {
    RunProgram(sys, [&] {
      const std::int16_t answers = NextFreeChannel(sys);
      OpenChannel(sys, "dead.txt", answers, ChannelMode::Output, NO_LOCATION);
      for (const char* answer : {"one", "two"}) {
        ChannelPrint(sys, answers, answer, NO_LOCATION);
        ChannelEndLine(sys, answers, NO_LOCATION);
      }
      // The answer channel is closed before the failure comes, so the record of the written file
      // has to outlive its channel.
      CloseChannel(sys, answers, NO_LOCATION);
      OpenChannel(sys, "c:\\tvk\\app2an.ans", NextFreeChannel(sys), ChannelMode::Binary,
                  NO_LOCATION);
    });
  } catch (const ProgramEnd& end) {
    ended = end;
  }
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->cause, EndCause::Failure);
  // The temporary drive has no TVK directory, hence 76 for a missing path. The name is reported in
  // capitals, although it was given in small letters.
  EXPECT_EQ(ended->number, 76);
  EXPECT_STREQ(ended->operation, "opening");
  EXPECT_EQ(ended->name, "C:\\TVK\\APP2AN.ANS");
  ASSERT_TRUE(ended->written.has_value());
  EXPECT_EQ(ended->written->name, "DEAD.TXT");
  EXPECT_EQ(ended->written->lines, 2u);
}

// Gives fixed answers in place of the host's, so the sentences do not depend on the machine
// running the tests. An empty path means that the name has none, and -1 that the size is not
// known.
class FixedNames final : public HostNames {
 public:
  std::string HostPath(const Text& dosName) override {
    return dosName == "DEAD.TXT" ? "./DEAD.TXT" : "";
  }
  std::string SignalName(int signalNumber) override {
    return signalNumber == 15 ? "SIGTERM" : "SIGQUIT";
  }
  std::int64_t FileSize(const Text& dosName) override {
    // The 64-bit operand is needed: 5 * 2^30 is 5,368,709,120, more than a 32-bit int can hold.
    return dosName == "HUGE.ANS" ? 5 * (std::int64_t{1} << 30) : -1;
  }
};

TEST(ExplainEnd, OneLineForEveryEndThatNeedsIt) {
  const auto answers = [](std::uint32_t lines) {
    return std::optional<WrittenFile>(WrittenFile{"DEAD.TXT", 3, lines});
  };
  struct Case {
    ProgramEnd end;
    std::optional<std::string> line;
  };
  // A normal end gives no line, even with 13 answers written. The signal cases go through the
  // forms of the count: several, one, none, and no answer file at all, which drops the clause.
  // Their statuses are 128 plus the signal number, so 15 gives 143.
  const Case cases[] = {
      {ProgramEnd{}, std::nullopt},
      {ProgramEnd{.written = answers(13)}, std::nullopt},
      {ProgramEnd{.status = 143, .cause = EndCause::Signal, .number = 15, .written = answers(6)},
       "ended by SIGTERM; 6 answers are in DEAD.TXT"},
      {ProgramEnd{.status = 131, .cause = EndCause::Signal, .number = 3, .written = answers(1)},
       "ended by SIGQUIT; 1 answer is in DEAD.TXT"},
      {ProgramEnd{.status = 131, .cause = EndCause::Signal, .number = 3, .written = answers(0)},
       "ended by SIGQUIT; no answers are in DEAD.TXT"},
      {ProgramEnd{.status = 131, .cause = EndCause::Signal, .number = 3}, "ended by SIGQUIT"},
      {ProgramEnd{.status = 75,
                  .cause = EndCause::Failure,
                  .number = 75,
                  .operation = "opening",
                  .name = "DEAD.TXT"},
       "error 75 (access denied) opening DEAD.TXT (./DEAD.TXT)"},
      // No host path for the name: nothing in parentheses.
      {ProgramEnd{.status = 68,
                  .cause = EndCause::Failure,
                  .number = 68,
                  .operation = "opening",
                  .name = "D:APPANSI.ANS"},
       "error 68 (device unavailable) opening D:APPANSI.ANS"},
      {ProgramEnd{.status = 7, .cause = EndCause::Failure, .number = 7}, "error 7 (out of memory)"},
      {ProgramEnd{.status = 15, .cause = EndCause::Failure, .number = 15},
       "error 15 (text longer than 32,750 bytes)"},
      {ProgramEnd{.status = 1,
                  .cause = EndCause::ScreenFileTooLarge,
                  .name = "appansi.ans",
                  .size = 32864},
       "appansi.ans is 32,864 bytes; a screen file may have at most 32,750"},
      // Past what a DOS length holds, the size is the host's.
      {ProgramEnd{.status = 1,
                  .cause = EndCause::ScreenFileTooLarge,
                  .name = "HUGE.ANS",
                  .size = 2147483647},
       "HUGE.ANS is 5,368,709,120 bytes; a screen file may have at most 32,750"},
      {ProgramEnd{.status = 1, .cause = EndCause::StartUpCheck, .message = "too little memory"},
       "too little memory"},
      // A door's own sentence keeps its full stop alone, and gives it up to the count.
      {ProgramEnd{.status = 3,
                  .cause = EndCause::TimeUp,
                  .message = "No key was pressed for 8 seconds: the program ends.",
                  .written = answers(1)},
       "No key was pressed for 8 seconds: the program ends; 1 answer is in DEAD.TXT"},
      {ProgramEnd{.status = 3,
                  .cause = EndCause::TimeUp,
                  .message = "No key was pressed for 8 seconds: the program ends."},
       "No key was pressed for 8 seconds: the program ends."},
  };
  FixedNames names;
  for (const Case& c : cases) {
    EXPECT_EQ(ExplainEnd(c.end, names), c.line) << c.line.value_or("(no line)");
  }
}

TEST(ExplainEnd, EveryNumberInTheTablesHasWords) {
  // Going on to 39 takes in codes past the end of the listed run, so the number they fall back on
  // needs words too.
  for (std::uint16_t code = 0; code < 40; ++code) {
    EXPECT_NE(ErrorMeaning(DosErrorNumber(code)), "unknown error") << "DOS code " << code;
  }
  for (std::uint8_t code = 0; code < 16; ++code) {
    EXPECT_NE(ErrorMeaning(CriticalErrorNumber(code)), "unknown error") << "critical " << +code;
  }
}

}  // namespace
}  // namespace grivelholm::services
