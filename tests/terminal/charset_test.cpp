// The terminal around the program: its character set, a description that can't draw the
// screen, a BBS that runs the program as a door, an end while the screen is hidden, and a
// terminal that holds remains of old glyphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "terminal/program_fixture.h"

namespace grivelholm::terminal {
namespace {

namespace fs = std::filesystem;

// Bytes a terminal acts on besides the escape sequences, CR and LF: none may be sent.
::testing::AssertionResult NoStrayControls(const std::string& raw) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto b = static_cast<unsigned char>(raw[i]);
    if (b == 0x1B || b == '\r') continue;
    // A board turns LF into CR LF; a bare LF would put the cursor somewhere else there.
    if (b == '\n') {
      if (i == 0 || raw[i - 1] != '\r') {
        return ::testing::AssertionFailure() << "a bare LF at byte " << i;
      }
      continue;
    }
    if (b < 0x20 || b == 0x7F) {
      return ::testing::AssertionFailure() << "control byte " << int{b} << " at byte " << i;
    }
  }
  return ::testing::AssertionSuccess();
}

// The two terminals show the same glyphs on every row, once both have read what was sent
// (a screen painted whole may come in more than one read).
::testing::AssertionResult SameScreens(PtySession& a, PtySession& b) {
  const auto same = [&a, &b] {
    for (int row = 1; row <= a.Rows(); ++row) {
      if (a.RowText(row) != b.RowText(row)) return false;
    }
    return true;
  };
  const auto end = Clock::now() + DEFAULT_DEADLINE;
  while (!same() && Clock::now() < end) {
    a.Pump(std::chrono::milliseconds(20));
    b.Pump(std::chrono::milliseconds(20));
  }
  if (same()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a.Dump() << "differs from\n" << b.Dump();
}

class CharsetTest : public ProgramTest {
 protected:
  void SetUp() override {
    PutOurMenu();
    PutOurForm();
  }
};

TEST_F(CharsetTest, ALocaleThatIsNotUtf8GetsNoByteAboveAsciiAndLinesFromTheLineSet) {
  SessionOptions o = Options();
  o.environment = {{"LANG", "C"}};
  auto s = Start(o);
  ASSERT_TRUE(WaitForOurMenu(*s));
  // The menu's double frame in the terminal's own line-drawing set.
  EXPECT_EQ(s->CellAt(8, 22).glyph, U'\u250C') << s->Dump();
  EXPECT_EQ(s->CellAt(8, 23).glyph, U'\u2500');
  s->Send("E");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
  for (std::size_t i = 0; i < s->Raw().size(); ++i) {
    ASSERT_LT(static_cast<unsigned char>(s->Raw()[i]), 0x80) << "at byte " << i;
  }
  // Said once, after the end, with the way to change it.
  const std::string notice =
      "grivelholm-apply: the screen was drawn in ASCII because the locale's character set is "
      "ANSI_X3.4-1968, not UTF-8; for the real glyphs use a UTF-8 locale (such as "
      "LANG=C.UTF-8) or set GRIVELHOLM_CHARSET=utf-8\r\n";
  EXPECT_TRUE(s->Raw().ends_with(notice)) << s->Raw().substr(s->Raw().size() - 300);
}

// A terminal without colours or without the block glyphs still shows the art's shapes: dark
// grey is not drawn bold (the most prominent), a full block is a block, a half block is
// drawn with half its ink.
TEST_F(CharsetTest, MonochromeAndAsciiTerminalsKeepTheShapesOfTheArt) {
  struct Case {
    const char* name;
    std::string term;
    std::string lang;
    char32_t full;  // the full block's glyph, and whether it is reversed
    bool fullReverse;
    char32_t half;  // the lower half block's glyph
    bool greyBold;
  };
  const Case cases[] = {
      {"vt100, UTF-8", "vt100", "C.UTF-8", U'\u2588', false, U'\u2584', false},
      {"vt100, LANG=C", "vt100", "C", U' ', true, U'\u2592', false},
      {"xterm-256color, LANG=C", "xterm-256color", "C", U' ', true, U'\u2592', false},
  };
  // Dark grey text, then grey full and half blocks.
  WriteFile(dir / "appansi.ans",
            "\x1b[0m\x1b[2J\x1b[1;30mdim\x1b[0;37m \xdb\xdb\xdc\xdf\r\n\x1b[1;37mbright");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionOptions o = Options();
    o.term = c.term;
    o.environment = {{"LANG", c.lang}};
    auto s = Start(o);
    ASSERT_TRUE(s->WaitForText(2, "bright")) << s->Dump();
    EXPECT_EQ(s->CellAt(1, 1).glyph, U'd');
    EXPECT_EQ(s->CellAt(1, 1).bold, c.greyBold) << "dark grey";
    if (c.term == "vt100") {
      EXPECT_TRUE(s->CellAt(2, 1).bold) << "without colours, bright is bold";
    }
    EXPECT_EQ(s->CellAt(1, 5).glyph, c.full) << s->Dump();
    EXPECT_EQ(s->CellAt(1, 5).reverse, c.fullReverse);
    EXPECT_EQ(s->CellAt(1, 7).glyph, c.half);
    EXPECT_EQ(s->CellAt(1, 8).glyph, c.half == U'\u2584' ? U'\u2580' : c.half);
    s->Send("E");
    ASSERT_TRUE(s->WaitForExit());
  }
}

TEST_F(CharsetTest, ALocaleTheSystemLacksIsTakenAtItsWordWhenItSaysUtf8) {
  // As in many containers: the name says UTF-8, the locale itself was never generated. A
  // Mac's ssh brings LC_CTYPE=UTF-8, a name with no dot; every spelling counts alike.
  for (const char* lang : {"xx_XX.UTF-8", "xx_XX.utf8", "xx_XX.UTF_8", "UTF-8", "UTF_8"}) {
    SCOPED_TRACE(lang);
    SessionOptions o = Options();
    o.environment = {{"LANG", lang}};
    auto s = Start(o);
    ASSERT_TRUE(WaitForOurMenu(*s));
    EXPECT_EQ(s->CellAt(8, 22).glyph, U'\u2554') << s->Dump();  // the frame's own glyph
    s->Send("E");
    ASSERT_TRUE(s->WaitForExit());
    EXPECT_EQ(s->Raw().find("GRIVELHOLM_CHARSET"), std::string::npos);
  }
}

TEST_F(CharsetTest, AsADoorWithCp437TheMenuAndTheFormArriveAsDrawn) {
  // The board's pty: TERM=xterm, its own locale, 80 x 25; it takes the output as code page
  // 437. The same program on a UTF-8 terminal shows what it should look like.
  SessionOptions door = Options();
  door.term = "xterm";
  door.environment = {{"LANG", "C"}, {"GRIVELHOLM_CHARSET", "cp437"}};
  door.cp437Terminal = true;
  auto d = Start(door);
  // A folder of its own: two copies writing one answer file at once are refused.
  TempDir other;
  fs::copy(dir.Path(), other.Path(), fs::copy_options::recursive);
  SessionOptions utf8 = Options();
  utf8.workingDirectory = other.Path();
  auto u = Start(utf8);
  ASSERT_TRUE(WaitForOurMenu(*d));
  ASSERT_TRUE(WaitForOurMenu(*u));
  EXPECT_TRUE(SameScreens(*d, *u));

  d->Send("D");
  u->Send("D");
  ASSERT_TRUE(d->WaitForScreenText(OUR_FORM_MARK));
  ASSERT_TRUE(u->WaitForScreenText(OUR_FORM_MARK));
  d->Send("Nightfall\r");
  u->Send("Nightfall\r");
  ASSERT_TRUE(d->WaitForText(5, "Nightfall"));
  ASSERT_TRUE(u->WaitForText(5, "Nightfall"));
  EXPECT_TRUE(SameScreens(*d, *u));

  d->Signal(SIGHUP);  // the caller hangs up
  ASSERT_TRUE(d->WaitForExit());
  EXPECT_TRUE(NoStrayControls(d->Raw()));
  EXPECT_NE(d->Raw().find('\xCD'), std::string::npos) << "the code page's own byte for =";
  EXPECT_EQ(d->Raw().find("GRIVELHOLM_CHARSET"), std::string::npos) << "asked for, not told";
}

struct TypedCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> environment;
  std::string typed;  // into the first field, before Enter
  std::string kept;   // the first line of DEAD.TXT
  long bells;
};

// é as a Latin-1 terminal sends it, x, then é as UTF-8 sends it: Latin-1 reads é and x, then
// Ã and ©, which code page 437 lacks; UTF-8 reads a character cut short, x, then é.
const std::string MIXED = "\xe9x\xc3\xa9";
const std::string AS_LATIN1 = "\x82x";
const std::string AS_UTF8 = "x\x82";
constexpr const char* LATIN1 = "xx_XX.ISO-8859-1";  // one this system lacks, as a caller's

TEST_F(CharsetTest, TypedBytesAreReadInTheTerminalsCharsetAndLettersTheCodePageLacksRing) {
  const TypedCase CASES[] = {
      // Ç is 0x80, a byte that read as UTF-8 would be dropped.
      {"a BBS caller's code page 437",
       {{"GRIVELHOLM_CHARSET", "cp437"}},
       "\x80J\x94ns",
       "\x80J\x94ns",
       0},
      {"UTF-8", {}, "J\xc3\xb6ns", "J\x94ns", 0},
      {"a Latin-1 locale", {{"LANG", LATIN1}}, "J\xf6ns", "J\x94ns", 0},
      {"the euro sign and an emoji", {}, "5\xe2\x82\xac\xf0\x9f\x98\x80", "5", 1},
      // Which of the locale's variables counts: LC_ALL over LC_CTYPE over LANG.
      {"LC_ALL over LC_CTYPE and LANG",
       {{"LC_ALL", LATIN1}, {"LC_CTYPE", "C.UTF-8"}, {"LANG", "C.UTF-8"}},
       MIXED,
       AS_LATIN1,
       1},
      {"LC_ALL, a locale the system has, over LC_CTYPE",
       {{"LC_ALL", "C.UTF-8"}, {"LC_CTYPE", LATIN1}},
       MIXED,
       AS_UTF8,
       0},
      {"LC_CTYPE over LANG", {{"LC_CTYPE", LATIN1}, {"LANG", "C.UTF-8"}}, MIXED, AS_LATIN1, 1},
      {"LC_CTYPE, a locale the system has, over LANG",
       {{"LC_CTYPE", "C.UTF-8"}, {"LANG", LATIN1}},
       MIXED,
       AS_UTF8,
       0},
      {"an empty LC_ALL counts as unset",
       {{"LC_ALL", ""}, {"LC_CTYPE", LATIN1}, {"LANG", "C.UTF-8"}},
       MIXED,
       AS_LATIN1,
       1},
      {"LANG alone", {{"LANG", LATIN1}}, MIXED, AS_LATIN1, 1},
  };
  // All at once: each spends most of its time in the report's pauses.
  struct Run {
    std::unique_ptr<TempDir> dir;
    std::unique_ptr<PtySession> session;
    std::size_t from = 0;
  };
  std::vector<Run> runs;
  for (const TypedCase& c : CASES) {
    Run run{std::make_unique<TempDir>(), nullptr};
    WriteFile(*run.dir / "appansi.ans", ReadFile(OurArt("appansi.ans")));
    WriteFile(*run.dir / "app2an.ans", ReadFile(OurArt("app2an.ans")));
    SessionOptions o = Options();
    o.workingDirectory = run.dir->Path();
    o.environment = c.environment;
    run.session = std::make_unique<PtySession>(o);
    runs.push_back(std::move(run));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const TypedCase& c = CASES[i];
    SCOPED_TRACE(c.name);
    PtySession& s = *runs[i].session;
    ASSERT_TRUE(WaitForOurMenu(s));
    s.Send("D");
    ASSERT_TRUE(s.WaitForScreenText(OUR_FORM_MARK));
    runs[i].from = s.Raw().size();
    s.Send(c.typed + "\r");
    ASSERT_TRUE(s.WaitUntil([](const PtySession& t) { return t.Cursor().column == 48; },
                            "the cursor in the second field"));
    s.Send("\x03");
    ASSERT_TRUE(s.WaitForExit());
    EXPECT_TRUE(s.Status()->ExitedWith(0)) << s.Status()->Describe();
    EXPECT_EQ(ReadFile(*runs[i].dir / "DEAD.TXT"), c.kept + "\r\n");
    EXPECT_EQ(std::count(s.Raw().begin() + static_cast<long>(runs[i].from), s.Raw().end(), '\a'),
              c.bells);
  }
}

struct RefusedCase {
  const char* name;
  const char* term;     // empty: TERM is not set
  const char* charset;  // GRIVELHOLM_CHARSET, null: not set
  const char* reason;
};

class RefusedTerminalTest : public ProgramTest,
                            public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedTerminalTest, EndsAtOnceWithTheReasonAndNothingDrawn) {
  PutOurMenu();
  SessionOptions o = Options();
  o.term = GetParam().term;
  if (GetParam().charset != nullptr) o.environment = {{"GRIVELHOLM_CHARSET", GetParam().charset}};
  PtySession s(o);
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_TRUE(s.Status()->ExitedWith(2)) << s.Status()->Describe();
  // One line on standard error (the same terminal here), and not one byte of drawing.
  EXPECT_EQ(s.Raw(), std::string("grivelholm-apply: ") + GetParam().reason + "\r\n");
  ASSERT_TRUE(s.ModesAfter().has_value());
  EXPECT_TRUE(SameModes(s.ModesBefore(), *s.ModesAfter()));
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, RefusedTerminalTest,
    ::testing::Values(RefusedCase{"NoCursorAddressing", "dumb", nullptr,
                                  "the terminal type TERM=dumb can't place the cursor, which "
                                  "drawing the screen needs"},
                      RefusedCase{"NoDescription", "no-such-terminal", nullptr,
                                  "the system has no description of the terminal type "
                                  "TERM=no-such-terminal; set TERM=xterm-256color if the "
                                  "terminal is like xterm, or install ncurses-term, which "
                                  "describes many more"},
                      RefusedCase{"NoTerm", "", nullptr,
                                  "TERM is not set, so the terminal's type is unknown; set "
                                  "TERM=xterm-256color if the terminal is like xterm"},
                      RefusedCase{"UnknownCharset", "xterm-256color", "latin1",
                                  "GRIVELHOLM_CHARSET=latin1 is not a character set the screen "
                                  "can be drawn in (utf-8, ascii, cp437)"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(CharsetTest, AnEndWhileTheNoticeHidesTheScreenLeavesTheScreensTextReadable) {
  auto s = Start();
  ASSERT_TRUE(WaitForOurMenu(*s));
  s->Resize(23, 80);
  ASSERT_TRUE(s->WaitForScreenText("Please enlarge"));
  ASSERT_FALSE(s->ScreenContains(OUR_MENU_MARK));
  s->Signal(SIGTERM);
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(143)) << s->Status()->Describe();
  EXPECT_TRUE(s->ScreenContains(OUR_MENU_MARK)) << s->Dump();
  EXPECT_TRUE(s->ScreenContains("the art group  -  membership application")) << s->Dump();
}

TEST_F(CharsetTest, AScreenDrawnAfterAClearReplacesWhateverTheTerminalHeld) {
  auto s = Start();
  ASSERT_TRUE(WaitForOurMenu(*s));
  // Remains of old glyphs, which a difference from the last screen would never touch.
  s->FeedTerminal("\x1b[3;70HREMAINS");
  ASSERT_TRUE(s->ScreenContains("REMAINS"));
  // No menu key: the next pass clears the screen and draws the menu, changed in one place
  // (a menu drawn again just as it is shown redraws nothing, so leaves nothing behind).
  WriteFile(dir / "appansi.ans", ReadFile(OurArt("appansi.ans")) + "\x1b[1;1H*");
  s->Send("x");
  EXPECT_TRUE(s->WaitUntil([](const PtySession& t) { return !t.ScreenContains("REMAINS"); },
                           "the remains cleared"));
  EXPECT_TRUE(WaitForOurMenu(*s));
}

}  // namespace
}  // namespace grivelholm::terminal
