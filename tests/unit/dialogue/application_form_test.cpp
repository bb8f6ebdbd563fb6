/*
 * Runs the thirteen-field form on a scripted machine and checks the answer file, the screen cells
 * and the clock. Keys and Break are queued first; the form, or the menu loop that calls it, then
 * consumes them until it returns or throws. FormRig enters the form directly, while LoopRig
 * reaches it through a menu key. Each rig has its own temporary directory, where DEAD.TXT is the
 * answer file to compare.
 */
#include "dialogue/application_form.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogue/menu_loop.h"
#include "dialogue/screen_files.h"
#include "services/failure.h"
#include "services/screen_keyboard.h"
#include "support/scripted_machine.h"

namespace grivelholm::dialogue {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using platform::Cell;
using testing::ScriptedMachine;
using testing::TempDir;

constexpr std::uint8_t RED = 0x04;
constexpr std::uint8_t BLUE = 0x01;
constexpr std::uint8_t SHADE = 0xB2;
constexpr int FIELD_COUNT = 13;
const std::string BLANK_ROW(80, ' ');
const std::string PREPARING = "Preparing Application, Please wait a sec";

// A tiny form screen: a title and one caption, nowhere near the fields' own cells.
const std::string FORM_ART = "\x1b[1;1H\x1b[1;36mGRIVELHOLM APPLICATION\x1b[0m\x1b[5;2HHandle:";
const std::string MENU_ART = "\x1b[1;1HMENU";

struct FieldPosition {
  int row;
  int column;
};
// Row and column of each field's first character, counted from 1 and listed in the order the form
// asks for them.
constexpr FieldPosition FIELDS[FIELD_COUNT] = {
    {5, 14}, {5, 48},  {6, 15},  {6, 48},  {6, 68},  {7, 13},  {7, 23},
    {7, 53}, {10, 28}, {11, 25}, {12, 23}, {13, 21}, {14, 19},
};

// Each carriage return is one Enter key, so Enters(12) leaves twelve fields empty.
std::string Enters(int count) {
  return std::string(static_cast<std::size_t>(count), '\r');
}

// The exact bytes expected in the answer file: every answer, empty ones too, ends with CR LF.
// Lines({"Smith", ""}) is "Smith", CR LF, CR LF; no answers give an empty file.
std::string Lines(const std::vector<std::string>& answers) {
  std::string bytes;
  for (const std::string& answer : answers) bytes += answer + "\r\n";
  return bytes;
}

// Gives F1, F2 and so on. No two are alike, so an answer written to the wrong line or field shows
// up.
std::vector<std::string> NumberedAnswers(int count) {
  std::vector<std::string> answers;
  for (int i = 1; i <= count; ++i) answers.push_back(std::string(1, 'F').append(std::to_string(i)));
  return answers;
}

// Only queues the keys; nothing is read until the form or the menu loop runs.
void TypeAnswers(ScriptedMachine& m, const std::vector<std::string>& answers) {
  for (const std::string& answer : answers) m.TypeKeys(answer + "\r");
}

// Returns a copy of the failure thrown, or nothing when the run ends normally. Other exceptions,
// such as a script that ran dry, are not caught here.
std::optional<services::Failure> FailureOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const services::Failure& failure) {
    return failure;
  }
  return std::nullopt;
}

// No value means that the run returned without ending the program, which differs from an end with
// status 0.
std::optional<int> EndStatusOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const services::ProgramEnd& end) {
    return end.status;
  }
  return std::nullopt;
}

// The state the menu loop hands to the form: services started, console channel open, the
// form screen in the current directory.
struct FormRig {
  FormRig() {
    testing::WriteFile(dir / "app2an.ans", FORM_ART);
    services::StartScreenKeyboard(sys);
    OpenConsoleChannel(d);
  }
  void Run(const char* screenFile = FORM_SCREEN_FILE) { RunApplicationForm(d, screenFile); }
  std::string AnswerFile() const { return testing::ReadFile(dir / "DEAD.TXT"); }

  // The order of these members matters: each of the later ones is built from the one before, and
  // they are destroyed in reverse, so the directory outlives the machine that uses it.
  TempDir dir;
  ScriptedMachine m{dir.Path()};
  services::System sys{m};
  Dialogue d{sys};
};

// Copies the cells row by row, so that a screen can still be compared after its machine is gone.
std::vector<Cell> Screen(const ScriptedMachine& m) {
  std::vector<Cell> cells;
  for (int row = 1; row <= platform::SCREEN_ROWS; ++row) {
    for (int column = 1; column <= platform::SCREEN_COLUMNS; ++column) {
      cells.push_back(m.video.At(row, column));
    }
  }
  return cells;
}

TEST(ApplicationForm, ThirteenEmptyAnswersGiveThirteenLineEnds) {
  FormRig rig;
  rig.m.TypeKeys(Enters(FIELD_COUNT));
  rig.Run();
  std::string expected;
  for (int i = 0; i < FIELD_COUNT; ++i) expected += "\r\n";
  EXPECT_EQ(rig.AnswerFile(), expected);
  // 13 line ends of 2 bytes each; nothing may follow the last one.
  EXPECT_EQ(rig.AnswerFile().size(), 26u);
}

TEST(ApplicationForm, AnswerFileHoldsTheTypedLineAsEdited) {
  struct Case {
    const char* what;
    std::string keys;  // for the first field, Enter included
    std::string answer;
  };
  // The s suffix keeps the 0 bytes inside the literals, which would otherwise end there. An arrow
  // or function key arrives as two bytes, 0 and a code: Up is 0 then H, and only the 0 stays in
  // the answer. In the limit row, 300 keys leave 255 characters, Backspace makes that 254, y fills
  // the last place and z is dropped.
  const std::vector<Case> cases = {
      {"leading blanks dropped", "  \t\nSmith\r", "Smith"},
      {"trailing blanks kept", "Smith  \r", "Smith  "},
      {"inner blanks and tabs kept", "a \tb\r", "a \tb"},
      {"only blanks give an empty line", "   \r", ""},
      {"commas kept", "Oslo, Norway, Earth\r", "Oslo, Norway, Earth"},
      {"quotes kept", " \"Smith, John\" jr\r", "\"Smith, John\" jr"},
      {"case and code page 437 letters kept",
       "MiXeD \x81"
       "ber\r",
       "MiXeD \x81"
       "ber"},
      {"Up arrow puts in a 0 byte", "a\0Hb\r"s, "a\0b"s},
      {"a function key alone gives a 0 byte", "\0;\r"s, "\0"s},
      {"300 keys keep the first 255", std::string(300, 'x') + "\r", std::string(255, 'x')},
      {"Backspace still works at the limit", std::string(300, 'x') + "\byz\r",
       std::string(254, 'x') + "y"},
      {"Backspace takes back the last", "abcd\b\bx\r", "abx"},
      {"Left arrow acts as Backspace", "ab\0Kc\r"s, "ac"},
      {"Backspace on an empty line does nothing", "\b\bq\r", "q"},
      {"Esc takes back everything",
       "abc\x1b"
       "de\r",
       "de"},
      {"Esc then Enter gives an empty line", "abc\x1b\r", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FormRig rig;
    // The other twelve fields need an Enter each, or the form would never reach its end.
    rig.m.TypeKeys(c.keys + Enters(FIELD_COUNT - 1));
    rig.Run();
    std::vector<std::string> expected(FIELD_COUNT);
    expected[0] = c.answer;
    EXPECT_EQ(rig.AnswerFile(), Lines(expected));
  }
}

TEST(ApplicationForm, EchoesEachAnswerInRedAtItsFieldOverWhatIsShown) {
  FormRig rig;
  ConsolePrintLine(rig.d, "\x1b[24;1HMENU");  // what the menu left on the screen
  // Drops what the setup printed, so that the comparison below sees only the form's own console
  // output.
  rig.m.consoleBytes.clear();
  const std::vector<std::string> answers = NumberedAnswers(FIELD_COUNT);
  TypeAnswers(rig.m, answers);
  rig.Run();

  EXPECT_EQ(rig.AnswerFile(), Lines(answers));
  // The answers and the bar must not appear here: they are drawn on the screen without passing
  // through the console channel.
  EXPECT_EQ(rig.m.consoleBytes, FORM_ART + "\r\n");
  EXPECT_EQ(rig.m.Row(1).substr(0, 22), "GRIVELHOLM APPLICATION");
  EXPECT_EQ(rig.m.Row(24).substr(0, 4), "MENU") << "the form must not clear the screen";
  for (int i = 0; i < FIELD_COUNT; ++i) {
    SCOPED_TRACE("field " + std::to_string(i + 1));
    const std::string& answer = answers[static_cast<std::size_t>(i)];
    for (std::size_t k = 0; k < answer.size(); ++k) {
      // For field 1 the F of "F1" stands at row 5, column 14, and the 1 at column 15.
      EXPECT_EQ(rig.m.video.At(FIELDS[i].row, FIELDS[i].column + static_cast<int>(k)),
                (Cell{static_cast<std::uint8_t>(answer[k]), RED}));
    }
  }
  EXPECT_EQ(rig.sys.channels.size(), 1u) << "only the console channel stays open";
}

TEST(ApplicationForm, BreakPartWayKeepsTheLinesEnteredAndTheBarDrawnSoFar) {
  struct Case {
    int answered;
    int barLastColumn;  // 4: no bar yet
  };
  // The bar starts at column 5 and grows only after answers 2, 7, 10, 12 and 13. Pairs such as 6
  // and 7 stand on either side of a step: six answers leave it at column 5, seven take it to
  // column 18.
  const std::vector<Case> cases = {
      {0, 4},  {1, 4},   {2, 5},   {6, 5},   {7, 18},
      {9, 18}, {10, 45}, {11, 45}, {12, 59}, {13, 76},  // 13: Break during the pause
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("answers before Break: " + std::to_string(c.answered));
    FormRig rig;
    const std::vector<std::string> answers = NumberedAnswers(c.answered);
    TypeAnswers(rig.m, answers);
    // Break is due one tick later than now, which lets the form take all the queued answers first.
    rig.m.PressBreak(rig.m.ticks + 1);

    EXPECT_EQ(EndStatusOf([&] { rig.Run(); }), 0);
    EXPECT_EQ(rig.AnswerFile(), Lines(answers));
    for (int column = 1; column <= 80; ++column) {
      const Cell cell = rig.m.video.At(17, column);
      // With barLastColumn 4 this range is empty, so the whole row must be blank.
      if (column >= 5 && column <= c.barLastColumn) {
        EXPECT_EQ(cell, (Cell{SHADE, BLUE})) << "column " << column;
      } else {
        EXPECT_EQ(cell.character, ' ') << "column " << column;
      }
    }
    EXPECT_EQ(rig.m.Row(22), BLANK_ROW) << "the closing message comes only after the pause";
  }
}

TEST(ApplicationForm, PauseOfTwoSecondsEndsEarlyOnAKeyThenTheMessageShows) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> keyAfterTicks;
    std::uint32_t pauseTicks;
  };
  // Two seconds at the PC timer's roughly 18.2 ticks a second come to 36 whole ticks.
  const std::vector<Case> cases = {
      {"no key: the whole 36 ticks", std::nullopt, 36},
      {"a key after 10 ticks", 10, 10},
      {"a key on the first tick", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FormRig rig;
    rig.m.TypeKeys(Enters(FIELD_COUNT));
    const std::uint32_t start = rig.m.ticks;
    if (c.keyAfterTicks) rig.m.TypeKeys("e", start + *c.keyAfterTicks);
    rig.Run();

    // The start was taken before the first field, so this also requires that the thirteen queued
    // answers use up no ticks.
    EXPECT_EQ(rig.m.ticks - start, c.pauseTicks);
    EXPECT_EQ(rig.m.Row(22), PREPARING + std::string(80 - PREPARING.size(), ' '));
    for (int column = 1; column <= static_cast<int>(PREPARING.size()); ++column) {
      EXPECT_EQ(rig.m.AttributeAt(22, column), BLUE) << "column " << column;
    }
    // What follows the form is written in blue from row 23.
    EXPECT_EQ(rig.sys.screen.attribute, BLUE);
    EXPECT_EQ(rig.sys.screen.row, 23);
    EXPECT_EQ(rig.sys.screen.column, 1);
    if (c.keyAfterTicks) {
      EXPECT_EQ(services::ReadKey(rig.sys), "e") << "the key stays waiting";
    }
  }
}

TEST(ApplicationForm, EveryAnswerIsOnDiskBeforeTheFormEnds) {
  FormRig rig;
  const std::vector<std::string> answers = NumberedAnswers(6);
  TypeAnswers(rig.m, answers);
  // The script runs dry in the seventh field: nothing has closed the answer file.
  EXPECT_THROW(rig.Run(), testing::ScriptExhausted);
  // The console channel and the answer file are both still open, so the lines found below can't
  // owe their presence to a close.
  EXPECT_EQ(rig.sys.channels.size(), 2u);
  EXPECT_EQ(rig.AnswerFile(), Lines(answers));
}

// Each answer is forced onto the disk itself before the next field takes a key, so a power
// cut while the applicant types loses nothing entered.
TEST(ApplicationForm, EachAnswerIsCommittedBeforeTheNextFieldTakesAKey) {
  FormRig rig;
  TypeAnswers(rig.m, NumberedAnswers(FIELD_COUNT));
  std::vector<std::uint64_t> commitsAtKeys;
  // Notes, for each key taken, how many commits had been made by then. The vector must outlive the
  // run, since the callback holds a reference to it.
  rig.m.onTakeKey = [&] { commitsAtKeys.push_back(rig.m.commits); };
  rig.Run();
  // One commit for each answer, and none besides.
  EXPECT_EQ(rig.m.commits, static_cast<std::uint64_t>(FIELD_COUNT));
  // Answer n is "Fn" and Enter: field n's keys come after n - 1 commits.
  std::size_t key = 0;
  for (int field = 1; field <= FIELD_COUNT; ++field) {
    // The letter F and Enter make two keys, the number adds its digits: 3 keys for field 9, 4 for
    // field 10.
    const std::size_t keys = 2 + std::to_string(field).size();
    for (std::size_t k = 0; k < keys; ++k, ++key) {
      ASSERT_LT(key, commitsAtKeys.size());
      EXPECT_EQ(commitsAtKeys[key], static_cast<std::uint64_t>(field - 1)) << "field " << field;
    }
  }
}

TEST(ApplicationForm, SecondPassEmptiesTheFirstPassFile) {
  FormRig rig;
  // Old content longer than the new answers, so that any part not cut off would be seen after
  // them.
  testing::WriteFile(rig.dir / "DEAD.TXT", std::string(500, 'z'));
  std::vector<std::string> first = NumberedAnswers(FIELD_COUNT);
  first[0] = "A rather long first answer, with a comma";
  TypeAnswers(rig.m, first);
  rig.Run();
  EXPECT_EQ(rig.AnswerFile(), Lines(first));

  // The second pass writes just 26 bytes, fewer than the first, and runs on the same rig to show
  // that the file can be opened again.
  rig.m.TypeKeys(Enters(FIELD_COUNT));
  rig.Run();
  EXPECT_EQ(rig.AnswerFile(), Lines(std::vector<std::string>(FIELD_COUNT)));
  EXPECT_EQ(rig.sys.channels.size(), 1u);
}

TEST(ApplicationForm, ReadOnlyAnswerFileFailsWith75AndStaysAsItWas) {
  FormRig rig;
  const std::string earlier = Lines({"earlier", "answers"});
  testing::WriteFile(rig.dir / "DEAD.TXT", earlier);
  // Permissions change only after the file is written, since the setup needs to write it too.
  fs::permissions(rig.dir / "DEAD.TXT",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // With enough keys for a whole form, a run that wrongly got past the file would end normally and
  // fail the check for a failure, not stop for want of keys.
  rig.m.TypeKeys(Enters(FIELD_COUNT));

  std::optional<services::Failure> failure = FailureOf([&] { rig.Run(); });
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->number, 75);
  // The upper 16 bits of the location tell the program part, the lower 16 the place within it.
  EXPECT_EQ(failure->location >> 16, 0u) << "the form is part of the main program";
  EXPECT_NE(failure->location & 0xFFFF, 0u);
  EXPECT_EQ(rig.AnswerFile(), earlier);
}

TEST(ApplicationForm, UnreadableFormScreenLeavesTheAnswerFileAsItWas) {
  struct Case {
    const char* what;
    const char* screenFile;
    std::function<void(const TempDir&)> prepare;
    int number;
  };
  // The rig has already put a readable app2an.ans in the directory. The first row must fail in
  // spite of it, with no fallback to that file; the second removes it before putting a directory
  // in its place.
  const std::vector<Case> cases = {
      {"the fixed path without its directory", FORM_SCREEN_FIXED_PATH, [](const TempDir&) {}, 76},
      {"a directory in the form screen's place", FORM_SCREEN_FILE,
       [](const TempDir& dir) {
         fs::remove(dir / "app2an.ans");
         fs::create_directory(dir / "APP2AN.ANS");
       },
       75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FormRig rig;
    c.prepare(rig.dir);
    const std::string earlier = Lines({"kept"});
    testing::WriteFile(rig.dir / "DEAD.TXT", earlier);
    rig.m.TypeKeys(Enters(FIELD_COUNT));

    std::optional<services::Failure> failure = FailureOf([&] { rig.Run(c.screenFile); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->number, c.number);
    EXPECT_EQ(failure->location >> 16, 1u) << "the screen-file part";
    // The earlier answers survive only if the form screen is read before the answer file is
    // emptied.
    EXPECT_EQ(rig.AnswerFile(), earlier);
  }
}

// --- the form as the menu runs it ---

struct LoopRig {
  // Writes the menu screen only; each test adds the form screens it needs. Unlike FormRig, it
  // leaves the console channel unopened before the menu loop runs.
  LoopRig() {
    testing::WriteFile(dir / "appansi.ans", MENU_ART);
    services::StartScreenKeyboard(sys);
  }
  TempDir dir;
  ScriptedMachine m{dir.Path()};
  services::System sys{m};
  Dialogue d{sys};
};

TEST(ApplicationForm, KeysTypedAheadOfTheFormScreenGoToTheFirstField) {
  LoopRig rig;
  testing::WriteFile(rig.dir / "app2an.ans", FORM_ART);
  // The d picks the form, and the rest is already waiting when the form screen is shown: Smith for
  // field 1, then twelve Enters.
  rig.m.TypeKeys("dSmith\r" + Enters(FIELD_COUNT - 1));
  // After the form the loop goes back to the menu and finds no more keys, which is how this run
  // ends.
  EXPECT_THROW(RunMenuLoop(rig.d), testing::ScriptExhausted);
  std::vector<std::string> expected(FIELD_COUNT);
  expected[0] = "Smith";
  EXPECT_EQ(testing::ReadFile(rig.dir / "DEAD.TXT"), Lines(expected));
}

TEST(ApplicationForm, KeyPressedDuringThePauseIsTheNextMenuChoice) {
  LoopRig rig;
  testing::WriteFile(rig.dir / "app2an.ans", FORM_ART);
  rig.m.TypeKeys("d" + Enters(FIELD_COUNT));
  const std::uint32_t start = rig.m.ticks;
  rig.m.TypeKeys("e", start + 10);

  EXPECT_EQ(EndStatusOf([&] { RunMenuLoop(rig.d); }), 0);
  // The clock stops at the key's own tick: it cut the pause short and the menu took it without a
  // further wait.
  EXPECT_EQ(rig.m.ticks, start + 10);
  EXPECT_EQ(rig.m.Row(1).substr(0, 19), "If you are applying");
}

TEST(ApplicationForm, SixFormKeysGiveTheSameScreensAndFile) {
  const std::string otherArt = "\x1b[3;3HNOT THIS FORM";
  const std::vector<std::string> answers = NumberedAnswers(FIELD_COUNT);
  // Holds copies, because the rig and its directory are gone when runWith returns.
  struct Outcome {
    std::string console;
    std::vector<Cell> screen;
    std::string answerFile;
  };
  auto runWith = [&](char key) {
    LoopRig rig;
    // The form screen stands only where the key reads it; the other place holds other art.
    const bool fromCurrentDirectory = key == 'D' || key == 'd';
    fs::create_directory(rig.dir / "TVK");
    // Different art in the other place makes a key that reads the wrong file show up in the
    // console bytes.
    testing::WriteFile(rig.dir / "app2an.ans", fromCurrentDirectory ? FORM_ART : otherArt);
    testing::WriteFile(rig.dir / "TVK/APP2AN.ANS", fromCurrentDirectory ? otherArt : FORM_ART);
    rig.m.TypeKeys(std::string(1, key));
    TypeAnswers(rig.m, answers);
    rig.m.PressBreak(rig.m.ticks + 1);  // during the pause: the form is still on the screen
    EXPECT_EQ(EndStatusOf([&] { RunMenuLoop(rig.d); }), 0);
    return Outcome{rig.m.consoleBytes, Screen(rig.m), testing::ReadFile(rig.dir / "DEAD.TXT")};
  };

  const Outcome reference = runWith('D');
  // The menu appears once, so Break ended the run before the menu was drawn again.
  EXPECT_EQ(reference.console, MENU_ART + "\r\n" + FORM_ART + "\r\n");
  EXPECT_EQ(reference.answerFile, Lines(answers));
  for (char key : {'M', 'P', 'R', 'A', 'C', 'm', 'c'}) {
    SCOPED_TRACE(std::string("key ") + key);
    const Outcome outcome = runWith(key);
    EXPECT_EQ(outcome.console, reference.console);
    // Compared as a plain condition, so a mismatch doesn't print every cell of both screens.
    EXPECT_TRUE(outcome.screen == reference.screen);
    EXPECT_EQ(outcome.answerFile, reference.answerFile);
  }
}

}  // namespace
}  // namespace grivelholm::dialogue
