// The keyboard on a real terminal when the terminal is an outside party: its replies, Alt
// keys, a paste longer than the key queue, a window too small to show the screen, and a
// bulletin board's spellings of Enter.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "terminal/program_fixture.h"

namespace grivelholm::terminal {
namespace {

using namespace std::string_literals;

struct Field {
  int row;
  int column;
};
constexpr Field FIRST_FIELD{5, 14};
constexpr Field SECOND_FIELD{5, 48};
constexpr Field THIRD_FIELD{6, 15};
constexpr Field FOURTH_FIELD{6, 48};

// What terminals send by themselves: device attributes, a cursor position report, focus in
// and out, a mode report, a window report, colour reports as OSC strings to BEL and to ST, a
// DCS answer, and the markers around a paste.
constexpr std::string_view REPLIES =
    "\x1b[?64;1;2c\x1b[12;40R\x1b[I\x1b[O\x1b[?2004;2$y\x1b[8;25;80t"
    "\x1b]11;rgb:0000/0000/0000\a\x1b]10;rgb:aaaa/aaaa/aaaa\x1b\\\x1bP1$r0m\x1b\\"
    "\x1b[200~\x1b[201~";

class KeysTest : public ProgramTest {
 protected:
  void SetUp() override {
    PutOurMenu();
    PutOurForm();
  }

  std::unique_ptr<PtySession> StartForm(const SessionOptions& options) {
    auto s = Start(options);
    EXPECT_TRUE(WaitForOurMenu(*s));
    s->Send("D");
    EXPECT_TRUE(s->WaitForScreenText(OUR_FORM_MARK));
    return s;
  }

  static ::testing::AssertionResult WaitForCursorAt(PtySession& s, Field f, std::string_view what) {
    return s.WaitUntil(
        [f](const PtySession& t) {
          return t.Cursor().row == f.row && t.Cursor().column == f.column;
        },
        what);
  }

  // Waits for `count` bells in what the program wrote from byte `from` on.
  static ::testing::AssertionResult WaitForBells(PtySession& s, std::size_t from, long count) {
    return s.WaitUntil(
        [from, count](const PtySession& t) {
          return std::count(t.Raw().begin() + static_cast<long>(from), t.Raw().end(), '\a') >=
                 count;
        },
        std::to_string(count) + " bells");
  }

  // Ends the program with Ctrl+C and checks that it ended as after Break.
  static void BreakAndExpectEnd(PtySession& s) {
    s.Send("\x03");
    ASSERT_TRUE(s.WaitForExit());
    EXPECT_TRUE(s.Status()->ExitedWith(0)) << s.Status()->Describe();
  }
};

TEST_F(KeysTest, TheTerminalsRepliesAtTheMenuAreNoKeys) {
  // Read as keys, the device attributes answer ended in C, which opened the form and emptied
  // the answer file.
  const std::string earlier = "an earlier answer\r\n";
  WriteFile(dir / "DEAD.TXT", earlier);
  auto s = Start();
  ASSERT_TRUE(WaitForOurMenu(*s));
  s->Send(std::string(REPLIES) + "E");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
  EXPECT_TRUE(ReminderShown(*s, 7));
  EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), earlier);
}

TEST_F(KeysTest, AltKeysAreThePcsExtendedKeys) {
  auto s = Start();
  ASSERT_TRUE(WaitForOurMenu(*s));
  // Alt+E is not E: the menu goes on, and D opens the form.
  s->Send(
      "\x1b"
      "eD");
  ASSERT_TRUE(s->WaitForScreenText(OUR_FORM_MARK));
  // Alt+X in a field is an extended key, which adds a 0 byte, not Esc, which would erase.
  s->Send("Nightfall\x1bx\r");
  ASSERT_TRUE(WaitForCursorAt(*s, SECOND_FIELD, "the cursor in the second field"));
  BreakAndExpectEnd(*s);
  EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), "Nightfall\0\r\n"s);
}

struct PasteCase {
  const char* name;
  std::string paste;
  std::string kept;   // DEAD.TXT
  bool endsByItself;  // a Ctrl+C in the paste ends the program
};

TEST_F(KeysTest, APasteLongerThanTheKeyQueueLosesNoKey) {
  const std::string longAnswer(10'000, 'x');
  const std::string kept = std::string(255, 'x') + "\r\n";
  const PasteCase CASES[] = {
      {"10,000 characters and two more answers", longAnswer + "\rsecond\rthird\r",
       kept + "second\r\nthird\r\n", false},
      {"Ctrl+C between the answers", longAnswer + "\rsecond\r\x03third\r", kept + "second\r\n",
       true},
  };
  for (const PasteCase& c : CASES) {
    SCOPED_TRACE(c.name);
    auto s = StartForm(Options());
    s->Send(c.paste);
    if (c.endsByItself) {
      ASSERT_TRUE(s->WaitForExit());
      EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
    } else {
      ASSERT_TRUE(WaitForCursorAt(*s, FOURTH_FIELD, "the cursor in the fourth field"));
      BreakAndExpectEnd(*s);
    }
    EXPECT_TRUE(ReadFile(dir / "DEAD.TXT") == c.kept) << ReadFile(dir / "DEAD.TXT").substr(250);
  }
}

TEST_F(KeysTest, KeysTypedWhileTheScreenIsHiddenAreDroppedWithOneBellABurst) {
  auto s = Start();
  ASSERT_TRUE(WaitForOurMenu(*s));
  s->Resize(23, 80);
  ASSERT_TRUE(s->WaitForScreenText("Please enlarge the terminal to at least 80 x 24"));
  // Typed blind, then pasted: the form would open and take an answer, and E would end the
  // program. The burst rings the bell once, not once a key.
  const std::size_t from = s->Raw().size();
  s->Send("DNightfall\rE" + std::string(10'000, 'x'));
  ASSERT_TRUE(WaitForBells(*s, from, 1));
  s->Resize(25, 80);
  ASSERT_TRUE(WaitForOurMenu(*s));
  EXPECT_EQ(std::count(s->Raw().begin() + static_cast<long>(from), s->Raw().end(), '\a'), 1);
  EXPECT_FALSE(s->ScreenContains(OUR_FORM_MARK));
  EXPECT_FALSE(FindFile(dir.Path(), "DEAD.TXT").has_value());
  // Ctrl+C still acts as Break while the screen is hidden: at the menu, as ever, with the
  // next key.
  s->Resize(25, 79);
  ASSERT_TRUE(s->WaitForScreenText("Please enlarge the terminal"));
  s->Send("\x03x");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
  EXPECT_FALSE(FindFile(dir.Path(), "DEAD.TXT").has_value());
}

TEST_F(KeysTest, TwentyFourRowsShowTheScreenAndTakeKeys) {
  // xterm, PuTTY and most telnet clients open at 80 x 24.
  SessionOptions options = Options();
  options.rows = 24;
  auto s = Start(options);
  ASSERT_TRUE(WaitForOurMenu(*s));
  EXPECT_FALSE(s->ScreenContains("Please enlarge"));
  s->Send("D");
  ASSERT_TRUE(s->WaitForScreenText(OUR_FORM_MARK));
  s->Send("Nightfall\rKari\r");
  ASSERT_TRUE(WaitForCursorAt(*s, THIRD_FIELD, "the cursor in the third field"));
  EXPECT_EQ(s->TextAt(FIRST_FIELD.row, FIRST_FIELD.column, 9), "Nightfall");
  BreakAndExpectEnd(*s);
  EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), "Nightfall\r\nKari\r\n");
}

TEST_F(KeysTest, ABulletinBoardsEnterArrowsAndEscAreOneKeyEach) {
  SessionOptions options = Options();
  options.term = "xterm";
  auto s = StartForm(options);
  s->Send("abc");
  ASSERT_TRUE(s->WaitForText(FIRST_FIELD.row, "abc"));
  s->Send("\x1b");  // a lone Esc erases the answer
  ASSERT_TRUE(WaitForCursorAt(*s, FIRST_FIELD, "the first answer erased"));
  // The Left arrow in both forms erases; Enter comes as CR LF, CR NUL and CR LF.
  s->Send("Nightx\x1b[D\x1bODt\r\nKari\r\0Oslo\r\n"s);
  ASSERT_TRUE(WaitForCursorAt(*s, FOURTH_FIELD, "the cursor in the fourth field"));
  EXPECT_EQ(s->TextAt(SECOND_FIELD.row, SECOND_FIELD.column, 5), "Kari ");
  EXPECT_EQ(s->TextAt(THIRD_FIELD.row, THIRD_FIELD.column, 5), "Oslo ");
  BreakAndExpectEnd(*s);
  EXPECT_TRUE(ReadFile(dir / "DEAD.TXT") == "Night\r\nKari\r\nOslo\r\n")
      << ReadFile(dir / "DEAD.TXT");
}

TEST_F(KeysTest, OldFormMouseReportsAreDroppedWhole) {
  // Left on by a program that crashed before: a click is ESC [ M and three bytes.
  const std::string CLICK = "\x1b[M D%";
  const std::string earlier = "an earlier answer\r\n";
  WriteFile(dir / "DEAD.TXT", earlier);
  {
    auto s = Start();
    ASSERT_TRUE(WaitForOurMenu(*s));
    s->Send(CLICK + "\x1b[M#\xe0\xff" + "E");  // a release, far right and down
    ASSERT_TRUE(s->WaitForExit());
    EXPECT_TRUE(ReminderShown(*s, 7));
    EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), earlier);
  }
  auto s = StartForm(Options());
  s->Send("Night" + CLICK + "fall\r");
  ASSERT_TRUE(WaitForCursorAt(*s, SECOND_FIELD, "the cursor in the second field"));
  BreakAndExpectEnd(*s);
  EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), "Nightfall\r\n");
}

TEST_F(KeysTest, TheKeypadInApplicationModeIsThePcsKeypadWithNumLock) {
  // What PuTTY, xterm and others send in the keypad's application mode, which another program
  // may have left on; the terminal descriptions name some of them Home, End or Page Up.
  for (const char* term : {"xterm-256color", "screen", "vt220"}) {
    SCOPED_TRACE(term);
    SessionOptions options = Options();
    options.term = term;
    auto s = StartForm(options);
    s->Send(
        "\x1bOq\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw\x1bOx\x1bOy\x1bOp"
        "\x1bOn\x1bOk\x1bOl\x1bOm\x1bOj\x1bOo\x1bOM");
    ASSERT_TRUE(WaitForCursorAt(*s, SECOND_FIELD, "the keypad's Enter ended the answer"));
    BreakAndExpectEnd(*s);
    EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), "1234567890.++-*/\r\n");
  }
}

TEST_F(KeysTest, AltBackspaceAndAltEnterAreThePcsExtendedKeys) {
  // As on the PC, an extended key in a field adds a 0 byte; Esc would have erased it all.
  auto s = StartForm(Options());
  s->Send("Nightfall\x1b\x7f\x1b\x08\x1b\r\r");
  ASSERT_TRUE(WaitForCursorAt(*s, SECOND_FIELD, "the cursor in the second field"));
  BreakAndExpectEnd(*s);
  EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), "Nightfall\0\0\0\r\n"s);
}

// The program's output is read meanwhile, as a terminal would.
void PauseFor(PtySession& s, std::chrono::milliseconds pause) {
  const auto end = Clock::now() + pause;
  while (Clock::now() < end) {
    s.Pump(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
  }
}

// A sequence whose Esc a slow link delivers on its own: Esc, a pause, then the rest.
struct SplitCase {
  const char* name;
  std::string before;  // sent first
  std::string rest;    // after the pause
  std::string kept;    // in the first field, once Enter follows
};

// A run of the program in a directory of its own, so that runs can go on side by side.
struct BesideRun {
  std::unique_ptr<TempDir> dir;
  std::unique_ptr<PtySession> session;
};

BesideRun StartBeside(const std::string& deadTxt) {
  BesideRun run{std::make_unique<TempDir>(), nullptr};
  WriteFile(*run.dir / "appansi.ans", ReadFile(OurArt("appansi.ans")));
  WriteFile(*run.dir / "app2an.ans", ReadFile(OurArt("app2an.ans")));
  if (!deadTxt.empty()) WriteFile(*run.dir / "DEAD.TXT", deadTxt);
  SessionOptions o;
  o.workingDirectory = run.dir->Path();
  run.session = std::make_unique<PtySession>(o);
  return run;
}

TEST_F(KeysTest, ASequenceWhoseEscComesAloneIsStillOneKeyOrReply) {
  constexpr std::chrono::milliseconds GAP{300};
  const SplitCase FIELD_CASES[] = {
      {"the Up arrow, in a field", "abc\x1b", "[A", "abc\0"s},
      {"device attributes", "abc\x1b", "[?64;1;2c", "abc"},
      {"a colour reply", "abc\x1b", "]11;rgb:0000/0000/0000\x1b\\", "abc"},
      // In one read, Esc and a bracket with nothing at once are Alt+[; a key typed later is a
      // key.
      {"Alt+[, then A typed", "abc\x1b[", "A", "abc\0A"s},
  };
  // At the menu, a last letter typed would open the form and empty the answer file.
  const std::string earlier = "an earlier answer\r\n";
  const SplitCase MENU_CASES[] = {
      {"a cursor position report", "\x1b", "[12;40R", ""},
      {"the Right arrow", "\x1b", "[C", ""},
  };
  // All at once: each spends most of its time in the report's pauses.
  std::vector<BesideRun> fieldRuns, menuRuns;
  for (std::size_t i = 0; i < std::size(FIELD_CASES); ++i) fieldRuns.push_back(StartBeside(""));
  for (std::size_t i = 0; i < std::size(MENU_CASES); ++i) menuRuns.push_back(StartBeside(earlier));

  for (std::size_t i = 0; i < std::size(FIELD_CASES); ++i) {
    const SplitCase& c = FIELD_CASES[i];
    SCOPED_TRACE(c.name);
    PtySession& s = *fieldRuns[i].session;
    ASSERT_TRUE(WaitForOurMenu(s));
    s.Send("D");
    ASSERT_TRUE(s.WaitForScreenText(OUR_FORM_MARK));
    s.Send(c.before);
    PauseFor(s, GAP);
    s.Send(c.rest);
    PauseFor(s, GAP);
    s.Send("\r");
    ASSERT_TRUE(WaitForCursorAt(s, SECOND_FIELD, "the cursor in the second field"));
    BreakAndExpectEnd(s);
    EXPECT_EQ(ReadFile(*fieldRuns[i].dir / "DEAD.TXT"), c.kept + "\r\n");
  }
  for (std::size_t i = 0; i < std::size(MENU_CASES); ++i) {
    const SplitCase& c = MENU_CASES[i];
    SCOPED_TRACE(c.name);
    PtySession& s = *menuRuns[i].session;
    ASSERT_TRUE(WaitForOurMenu(s));
    s.Send(c.before);
    PauseFor(s, GAP);
    s.Send(c.rest);
    PauseFor(s, GAP);
    s.Send("E");
    ASSERT_TRUE(s.WaitForExit());
    EXPECT_TRUE(ReminderShown(s, 7));
    EXPECT_EQ(ReadFile(*menuRuns[i].dir / "DEAD.TXT"), earlier);
  }
}

// A person's pace: one key at a time.
constexpr std::chrono::milliseconds PERSON{120};

// Types `keys` one at a time, `gap` apart, as a person does.
void TypeAsAPerson(PtySession& s, std::string_view keys, std::chrono::milliseconds gap = PERSON) {
  for (char key : keys) {
    s.Send(std::string(1, key));
    PauseFor(s, gap);
  }
}

// Sends `bytes` one at a time, `gap` apart, as a slow link delivers one write.
void SendByteAfterByte(PtySession& s, std::string_view bytes, std::chrono::milliseconds gap) {
  for (char byte : bytes) {
    s.Send(std::string(1, byte));
    PauseFor(s, gap);
  }
}

struct PersonCase {
  const char* name;
  std::string typedFirst;  // one key at a time
  std::string atOnce;      // then in one write: a key the terminal sends whole
  std::chrono::milliseconds pause;
  std::string typedThen;  // one key at a time
  std::string kept;       // the first answer
};

TEST_F(KeysTest, EscAndThenTheNewAnswerAsAPersonTypesIt) {
  using std::chrono::milliseconds;
  const PersonCase CASES[] = {
      {"Oslo, Esc, Bergen", "Oslo", "\x1b", milliseconds(200), "Bergen", "Bergen"},
      {"Esc, then Oslo, whose O s is the keypad's 3", "abc", "\x1b", milliseconds(80), "Oslo",
       "Oslo"},
      {"Esc, then Olsen", "abc", "\x1b", milliseconds(350), "Olsen", "Olsen"},
      {"Esc, then [x]", "abc", "\x1b", milliseconds(150), "[x]", "[x]"},
      {"Esc, then def", "abc", "\x1b", milliseconds(200), "def", "def"},
      {"Esc, then Enter 50 ms later", "abc", "\x1b", milliseconds(50), "", ""},
      {"Alt+], then keys", "", "\x1b]", milliseconds(150), "cd", "\0cd"s},
      {"Alt+Shift+P, then keys", "", "\x1bP", milliseconds(150), "cd", "\0cd"s},
      {"Alt+Shift+X, then keys", "", "\x1bX", milliseconds(150), "cd", "\0cd"s},
      {"Alt+_, then keys", "", "\x1b_", milliseconds(150), "cd", "\0cd"s},
      {"Alt+[, then M and three keys", "", "\x1b[", milliseconds(150), "Mabc", "\0Mabc"s},
  };
  std::vector<BesideRun> runs;
  for (std::size_t i = 0; i < std::size(CASES); ++i) runs.push_back(StartBeside(""));
  for (std::size_t i = 0; i < std::size(CASES); ++i) {
    const PersonCase& c = CASES[i];
    SCOPED_TRACE(c.name);
    PtySession& s = *runs[i].session;
    ASSERT_TRUE(WaitForOurMenu(s));
    s.Send("D");
    ASSERT_TRUE(s.WaitForScreenText(OUR_FORM_MARK));
    TypeAsAPerson(s, c.typedFirst);
    s.Send(c.atOnce);
    PauseFor(s, c.pause);
    TypeAsAPerson(s, c.typedThen + "\r");
    // Then a second answer, so that nothing typed can hide in a held sequence.
    TypeAsAPerson(s, "xyz\r");
    ASSERT_TRUE(WaitForCursorAt(s, THIRD_FIELD, "the cursor in the third field"));
    BreakAndExpectEnd(s);
    EXPECT_EQ(ReadFile(*runs[i].dir / "DEAD.TXT"), c.kept + "\r\nxyz\r\n");
  }
}

TEST_F(KeysTest, EscAndThenAMenuKeyTypedAMomentLaterIsThatKey) {
  auto s = Start();
  ASSERT_TRUE(WaitForOurMenu(*s));
  s->Send("\x1b");
  PauseFor(*s, std::chrono::milliseconds(200));
  s->Send("D");
  ASSERT_TRUE(s->WaitForScreenText(OUR_FORM_MARK));
  BreakAndExpectEnd(*s);
}

TEST_F(KeysTest, AReplyInSlowPiecesAfterItsEscIsStillOneReply) {
  // Esc alone, then the rest 400 ms later at 1200 bit/s: 8 ms a byte, far longer in all than
  // any one gap, and ending past the Esc delay, which counts only until the rest begins.
  constexpr std::chrono::milliseconds BYTE_AT_1200{8};
  constexpr std::chrono::milliseconds REST_AFTER{400};
  const std::string earlier = "an earlier answer\r\n";
  WriteFile(dir / "DEAD.TXT", earlier);
  {
    auto s = Start();
    ASSERT_TRUE(WaitForOurMenu(*s));
    s->Send("\x1b");
    PauseFor(*s, REST_AFTER);
    SendByteAfterByte(*s, "[?64;1;2;6;9;15;18;21;22c", BYTE_AT_1200);
    PauseFor(*s, PERSON);
    s->Send("E");
    ASSERT_TRUE(s->WaitForExit());
    EXPECT_TRUE(ReminderShown(*s, 7));
    EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), earlier);
  }
  auto s = StartForm(Options());
  TypeAsAPerson(*s, "abc");
  s->Send("\x1b");
  PauseFor(*s, REST_AFTER);
  SendByteAfterByte(*s, "]11;rgb:0000/0000/0000\x1b\\", BYTE_AT_1200);
  PauseFor(*s, PERSON);
  s->Send("\r");
  ASSERT_TRUE(WaitForCursorAt(*s, SECOND_FIELD, "the cursor in the second field"));
  BreakAndExpectEnd(*s);
  EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), "abc\r\n");
}

// PuTTY's numeric keypad with NumLock on: its own signs, unless the keypad's application mode
// (DECKPAM, ESC =) is on, where NumLock, /, * and - send ESC O P, Q, R and S, and the other
// keys ESC O and a letter.
std::string PuttyKeypad(const PtySession& s, char key) {
  const std::size_t on = s.Raw().rfind("\x1b=");
  const std::size_t off = s.Raw().rfind("\x1b>");
  const bool application = on != std::string::npos && (off == std::string::npos || off < on);
  if (!application) return key == 'N' ? "" : std::string(1, key);
  switch (key) {
    case 'N':
      return "\x1bOP";
    case '/':
      return "\x1bOQ";
    case '*':
      return "\x1bOR";
    case '-':
      return "\x1bOS";
    case '+':
      return "\x1bOl";
    case '.':
      return "\x1bOn";
    default:
      return std::string("\x1bO") + static_cast<char>('p' + (key - '0'));
  }
}

TEST_F(KeysTest, PuttysKeypadTypesItsSignsAndItsHomeEndAndF1AreKeys) {
  SessionOptions options = Options();
  options.term = "xterm";  // PuTTY's own
  auto s = StartForm(options);
  // NumLock pressed on the way types nothing.
  for (char key : std::string("aN-b+c*d/7.")) {
    s->Send(key >= 'a' && key <= 'z' ? std::string(1, key) : PuttyKeypad(*s, key));
    PauseFor(*s, PERSON);
  }
  s->Send("\r");
  ASSERT_TRUE(WaitForCursorAt(*s, SECOND_FIELD, "the cursor in the second field"));
  // Home, End and F1 as PuTTY sends them: keys without a character, a 0 byte each.
  for (const char* key : {"x", "\x1b[1~", "\x1b[4~", "\x1b[11~", "\r"}) {
    s->Send(key);
    PauseFor(*s, PERSON);
  }
  ASSERT_TRUE(WaitForCursorAt(*s, THIRD_FIELD, "the cursor in the third field"));
  BreakAndExpectEnd(*s);
  EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), "a-b+c*d/7.\r\nx\0\0\0\r\n"s);
}

TEST_F(KeysTest, ASignalWhileEscAwaitsItsRestCostsNothing) {
  // A resize comes between an arrow's Esc and its rest: the screen is redrawn, and the arrow
  // is still one key.
  auto s = StartForm(Options());
  s->Send("abc\x1b");
  PauseFor(*s, std::chrono::milliseconds(100));
  s->Resize(30, 90);
  PauseFor(*s, std::chrono::milliseconds(200));
  s->Send("[A\r");
  ASSERT_TRUE(WaitForCursorAt(*s, SECOND_FIELD, "the cursor in the second field"));
  BreakAndExpectEnd(*s);
  EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), "abc\0\r\n"s);
}

struct EscDelayCase {
  const char* name;
  const char* escDelay;
  std::chrono::milliseconds gap;  // between Esc and [A
  std::string kept;
};

TEST_F(KeysTest, EscdelaySetsTheWaitForTheRestOfAKey) {
  const EscDelayCase CASES[] = {
      // The rest a second late is still the key's.
      {"three seconds", "3000", std::chrono::milliseconds(1000), "abc\0"s},
      // Neither waits for ever: a lone Esc erases the answer.
      {"negative counts as unset", "-1", std::chrono::milliseconds(0), ""},
      {"no number counts as unset", "soon", std::chrono::milliseconds(0), ""},
  };
  for (const EscDelayCase& c : CASES) {
    SCOPED_TRACE(c.name);
    SessionOptions options = Options();
    options.environment = {{"ESCDELAY", c.escDelay}};
    auto s = StartForm(options);
    s->Send("abc");
    ASSERT_TRUE(s->WaitForText(FIRST_FIELD.row, "abc"));
    s->Send("\x1b");
    if (c.gap.count() > 0) {
      PauseFor(*s, c.gap);
      s->Send("[A");
    } else {
      // Enter only once Esc has acted: sent at once, the two are Alt+Enter.
      ASSERT_TRUE(WaitForCursorAt(*s, FIRST_FIELD, "the answer erased"));
    }
    s->Send("\r");
    ASSERT_TRUE(WaitForCursorAt(*s, SECOND_FIELD, "the cursor in the second field"));
    BreakAndExpectEnd(*s);
    EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), c.kept + "\r\n");
  }
}

}  // namespace
}  // namespace grivelholm::terminal
