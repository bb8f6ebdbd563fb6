// The terminal as a user or a board brings it: a TERM this system has no description of, a
// door run with any TERM or none, a pseudo-terminal that strips bit 7, a locale of several
// bytes a character, and a door's caller typing UTF-8 or code page bytes.
#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "terminal/program_fixture.h"

namespace grivelholm::terminal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr int FIRST_FIELD_ROW = 5;
constexpr int SECOND_FIELD_COLUMN = 48;

// Whether the system's terminfo database has an entry for `term`.
bool SystemDescribes(const std::string& term) {
  for (const char* root : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    if (fs::exists(fs::path(root) / term.substr(0, 1) / term)) return true;
  }
  return false;
}

// The program's output is read meanwhile, as a terminal would.
void PauseFor(PtySession& s, std::chrono::milliseconds pause) {
  const auto end = Clock::now() + pause;
  while (Clock::now() < end) {
    s.Pump(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
  }
}

// One key at a time, as a person types.
void TypeAsAPerson(PtySession& s, std::string_view keys) {
  for (char key : keys) {
    s.Send(std::string(1, key));
    PauseFor(s, 120ms);
  }
}

::testing::AssertionResult WaitForSecondField(PtySession& s) {
  return s.WaitUntil(
      [](const PtySession& t) {
        return t.Cursor().row == FIRST_FIELD_ROW && t.Cursor().column == SECOND_FIELD_COLUMN;
      },
      "the cursor in the second field");
}

class TerminalTypesTest : public ProgramTest {
 protected:
  void SetUp() override {
    PutOurMenu();
    PutOurForm();
  }

  // A DOOR32.SYS of a caller with an ANSI terminal.
  fs::path DropFile() const {
    const fs::path path = node.Path() / "DOOR32.SYS";
    WriteFile(path,
              "2\r\n-1\r\n115200\r\nGrivelholm\r\n5\r\nReal Name\r\nAda\r\n20\r\n60\r\n1\r\n1\r\n");
    return path;
  }

  SessionOptions DoorOptions() const {
    SessionOptions o = Options();
    o.arguments = {"--door", DropFile().string()};
    o.cp437Terminal = true;
    return o;
  }

  // The answer file of the door's caller.
  std::string CallersAnswers() const { return ReadFile(dir / "ADA-5" / "DEAD.TXT"); }

  TempDir node;
};

TEST_F(TerminalTypesTest, AnXtermLikeTerminalWithoutAnEntryIsDrawnAsXtermAndSaysSo) {
  TempDir terminfo;  // a TERMINFO of the user's own, lacking the entry
  std::vector<std::string> types = {"xterm-nowhere"};
  for (const char* term : {"xterm-kitty", "foot", "alacritty", "wezterm", "xterm-ghostty"}) {
    if (!SystemDescribes(term)) types.emplace_back(term);
  }
  for (const std::string& term : types) {
    SCOPED_TRACE(term);
    Pipe err;
    SessionOptions o = Options();
    o.term = term;
    o.environment = {{"TERMINFO", terminfo.Path().string()}};
    o.stderrDescriptor = err.Writer();
    auto s = Start(o);
    ASSERT_TRUE(WaitForOurMenu(*s));
    s->Send("D");
    ASSERT_TRUE(s->WaitForScreenText(OUR_FORM_MARK));
    s->Send("Nightfall\x1b[D\x1bOD\r");  // the Left arrow in both forms, as xterm sends it
    ASSERT_TRUE(WaitForSecondField(*s));
    s->Send("\x03");
    ASSERT_TRUE(s->WaitForExit());
    EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
    EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), "Nightfa\r\n");
    EXPECT_EQ(err.Drain(), "grivelholm-apply: the system has no description of TERM=" + term +
                               ", so the screen was drawn as for xterm-256color, which it is "
                               "like (ncurses-term or the terminal's own package describes "
                               "it)\n");
  }
}

TEST_F(TerminalTypesTest, AnotherUnknownTypeIsRefusedWithWhatToDo) {
  Pipe err;
  SessionOptions o = Options();
  o.term = "vt-nowhere";
  o.stderrDescriptor = err.Writer();
  PtySession s(o);
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_TRUE(s.Status()->ExitedWith(2)) << s.Status()->Describe();
  const std::string said = err.Drain();
  EXPECT_NE(said.find("TERM=vt-nowhere"), std::string::npos) << said;
  EXPECT_NE(said.find("set TERM=xterm-256color"), std::string::npos) << said;
  EXPECT_NE(said.find("install ncurses-term"), std::string::npos) << said;
}

TEST_F(TerminalTypesTest, ADoorRunsWhateverTermSaysOrWithoutOne) {
  // WWIV runs doors with no TERM; Synchronet sets pc3 for ANSI callers, dumb for others.
  for (const char* term : {"", "dumb", "pc3", "vt-nowhere"}) {
    SCOPED_TRACE(term[0] == '\0' ? "no TERM" : term);
    SessionOptions o = DoorOptions();
    o.term = term;
    auto s = StartDoor(o);
    s->Send("D");
    ASSERT_TRUE(s->WaitForScreenText(OUR_FORM_MARK)) << s->Dump();
    // The keys a BBS terminal sends: End, Home and F1 as SyncTERM does (a 0 byte each).
    s->Send("Night\x1b[K\x1b[H\x1bOP\r");
    ASSERT_TRUE(WaitForSecondField(*s));
    s->Send("\x03");
    ASSERT_TRUE(s->WaitForExit());
    EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
    EXPECT_EQ(CallersAnswers(), "Night\0\0\0\r\n"s);
  }
}

TEST_F(TerminalTypesTest, ADoorsCallerTypesUtf8OrCodePageBytes) {
  auto s = StartDoor(DoorOptions());
  s->Send("D");
  ASSERT_TRUE(s->WaitForScreenText(OUR_FORM_MARK));
  const std::size_t from = s->Raw().size();
  // A terminal that types UTF-8 sends each character in one write: ö, and € (which code page
  // 437 lacks: the bell). A code page caller types Ç (0x80) and ├ (0xC3, which begins UTF-8's
  // characters) and then a letter, one key at a time.
  for (const char* key : {"J", "\xc3\xb6", "n", "s", "\xe2\x82\xac", " "}) {
    s->Send(key);
    PauseFor(*s, 120ms);
  }
  TypeAsAPerson(*s, "\x80\xc3x\xc3\xb6\r");
  ASSERT_TRUE(WaitForSecondField(*s));
  EXPECT_EQ(std::count(s->Raw().begin() + static_cast<long>(from), s->Raw().end(), '\a'), 1);
  s->Send("\x03");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_EQ(CallersAnswers(), "J\x94ns \x80\xc3x\xc3\xb6\r\n");
}

TEST_F(TerminalTypesTest, BitSevenIsKeptOnAPseudoTerminalThatStripsItAndTheModesComeBack) {
  struct Case {
    const char* name;
    bool door;
    std::string typed;
  };
  const Case CASES[] = {
      {"a door's code page caller", true, "J\x94ns\r"},
      {"a UTF-8 terminal", false, "J\xc3\xb6ns\r"},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    SessionOptions o = c.door ? DoorOptions() : Options();
    o.addedInputModes = ISTRIP;
    auto s = c.door ? StartDoor(o) : Start(o);
    ASSERT_TRUE(WaitForOurMenu(*s));
    s->Send("D");
    ASSERT_TRUE(s->WaitForScreenText(OUR_FORM_MARK));
    const std::optional<termios> running = s->Modes();
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(running->c_iflag & ISTRIP, 0u);
    EXPECT_EQ(running->c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    s->Send(c.typed);
    ASSERT_TRUE(WaitForSecondField(*s));
    s->Send("\x03");
    ASSERT_TRUE(s->WaitForExit());
    EXPECT_EQ(c.door ? CallersAnswers() : ReadFile(dir / "DEAD.TXT"), "J\x94ns\r\n");
    ASSERT_TRUE(s->ModesAfter().has_value());
    EXPECT_NE(s->ModesAfter()->c_iflag & ISTRIP, 0u) << "the modes found are put back";
    EXPECT_TRUE(SameModes(s->ModesBefore(), *s->ModesAfter()));
  }
}

// Builds the locale `name` from the system's sources (`source` in `charmap`) into `dir`, as
// LOCPATH reads it; false when the system lacks localedef or the sources.
bool BuildLocale(const fs::path& dir, const std::string& source, const std::string& charmap,
                 const std::string& name) {
  const std::string command = "localedef --no-warnings=ascii -i " + source + " -f " + charmap +
                              " '" + (dir / name).string() + "' >/dev/null 2>&1";
  // localedef's status is 1 for a warning it printed even so; the locale is there.
  return std::system(command.c_str()) != -1 && fs::exists(dir / name / "LC_CTYPE");
}

TEST_F(TerminalTypesTest, ACharacterOfAMultibyteLocaleTheCodePageLacksRingsTheBell) {
  struct Case {
    const char* locale;
    const char* charmap;   // of the system's locale sources
    std::string hiragana;  // あ
  };
  const Case CASES[] = {{"ja_JP.eucJP", "EUC-JP", "\xa4\xa2"},
                        {"ja_JP.SJIS", "SHIFT_JIS", "\x82\xa0"}};
  // A caller's locale this system lacks is read by the set its name gives; one it has, by
  // the set the C library says it has (built here, as few systems carry these).
  TempDir locales;
  std::vector<std::pair<const Case*, bool>> runs;
  for (const Case& c : CASES) {
    runs.emplace_back(&c, false);
    if (BuildLocale(locales.Path(), "ja_JP", c.charmap, c.locale)) {
      runs.emplace_back(&c, true);
    } else {
      std::cout << "the system can't build " << c.locale << " (localedef and the locales "
                << "package): only the locale it lacks is tried\n";
    }
  }
  for (const auto& [c, installed] : runs) {
    SCOPED_TRACE(std::string(c->locale) + (installed ? ", built" : ", lacked"));
    WriteFile(dir / "DEAD.TXT", "");
    SessionOptions o = Options();
    o.environment = {{"LANG", c->locale}};
    if (installed) o.environment.emplace_back("LOCPATH", locales.Path().string());
    auto s = Start(o);
    ASSERT_TRUE(WaitForOurMenu(*s));
    s->Send("D");
    ASSERT_TRUE(s->WaitForScreenText(OUR_FORM_MARK));
    const std::size_t from = s->Raw().size();
    // One key at a time; the character's bytes come in one write, as a terminal sends them.
    for (const std::string& key : {std::string("a"), c->hiragana, std::string("b")}) {
      s->Send(key);
      PauseFor(*s, 120ms);
    }
    s->Send("\r");
    ASSERT_TRUE(WaitForSecondField(*s));
    EXPECT_EQ(std::count(s->Raw().begin() + static_cast<long>(from), s->Raw().end(), '\a'), 1);
    s->Send("\x03");
    ASSERT_TRUE(s->WaitForExit());
    EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), "ab\r\n");
  }
}

}  // namespace
}  // namespace grivelholm::terminal
