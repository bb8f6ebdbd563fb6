/*
 * Runs the menu loop from start to stop on a scripted machine and checks what a user would see:
 * the bytes sent to the console, the screen rows and colours, the files left behind and the exit
 * status. Each test builds a fresh rig with its own directory, queues keys and then lets the loop
 * run. The loop stops either because the program ends or because the script has no more keys, and
 * both outcomes are turned into a plain result. Since each screen file carries a different text,
 * the console bytes alone show which files were read and in what order.
 */
#include "dialogue/menu_loop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogue/screen_files.h"
#include "services/failure.h"
#include "services/screen_keyboard.h"
#include "support/sauce_record.h"
#include "support/scripted_machine.h"

namespace grivelholm::dialogue {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::ScriptedMachine;
using testing::TempDir;

constexpr int FIELD_COUNT = 13;
// The cursor sequence puts the 15 characters of text at row 10, column 1, clear of the rows the
// forms and the closing reminder use, so a leftover menu can be told apart from them.
const std::string MENU_ART = "\x1b[10;1HGRIVELHOLM MENU";
const std::string FORM_HERE_ART = "\x1b[2;1HFORM FROM HERE";
const std::string FORM_TVK_ART = "\x1b[2;1HFORM FROM TVK";
const std::string BLANK_ROW(80, ' ');
// One entry per screen row. The blank that ends the last entry counts too, because the colour
// check runs over the full length of each entry.
const std::vector<std::string> CLOSING_REMINDER = {
    "If you are applying as a ANSI Artist or RIP Artist, We",
    "suggest you send at least 2 of you best works along with",
    "the Application. Please rename DEAD.TXT with your handle",
    "and upload it to Grivelholm ",
};

// One Enter per field, which leaves every answer empty and carries the form through to the next
// menu pass.
const std::string FORM_ENTERS(FIELD_COUNT, '\r');

// The console bytes of a run, one letter per screen sent: M the menu, F the form screen of
// the current directory, T the one below c:\tvk.
std::string ConsoleOf(const std::string& screens) {
  // Every screen is followed by a line end, so "MFM" becomes menu, CR LF, form, CR LF, menu, CR
  // LF. Any letter other than M or F yields the c:\tvk form.
  std::string bytes;
  for (char screen : screens) {
    bytes += (screen == 'M' ? MENU_ART : screen == 'F' ? FORM_HERE_ART : FORM_TVK_ART) + "\r\n";
  }
  return bytes;
}

// How a run of the loop stopped: the program ended (with its status), or it was left
// waiting for a key the script never gives.
struct LoopStop {
  bool ended = false;
  // Means something only when ended is true; -1 marks a loop that was still waiting.
  int status = -1;
};

// Turns the two expected ways out of the loop into a value the tests can compare. Any other
// exception passes through and fails the test that called it.
LoopStop RunLoop(Dialogue& d) {
  try {
    RunMenuLoop(d);
  } catch (const services::ProgramEnd& end) {
    return {true, end.status};
  } catch (const testing::ScriptExhausted&) {
    return {false, -1};
  }
}

// A menu file, a form screen in the current directory and one below c:\tvk, each with its
// own text so the console bytes tell which was read.
struct MenuRig {
  MenuRig() {
    testing::WriteFile(dir / "appansi.ans", MENU_ART);
    testing::WriteFile(dir / "app2an.ans", FORM_HERE_ART);
    fs::create_directory(dir / "TVK");
    testing::WriteFile(dir / "TVK/APP2AN.ANS", FORM_TVK_ART);
    services::StartScreenKeyboard(sys);
  }
  // DEAD.TXT appears only once a form has been started, so its presence tells whether a key led to
  // a form.
  bool AnswerFileExists() const { return testing::FileExists(dir / "DEAD.TXT"); }

  // The declaration order matters: each member is built from the one before it, and the
  // constructor body needs all of them to exist.
  TempDir dir;
  ScriptedMachine m{dir.Path()};
  services::System sys{m};
  Dialogue d{sys};
};

TEST(MenuLoop, KeysAreTakenOnePerPassAndDispatchedByTheChoiceTable) {
  struct Case {
    const char* what;
    std::string keys;     // typed ahead, all at once
    std::string screens;  // what reached the console, as for ConsoleOf
    bool form;
    bool reminder;  // else the loop is left waiting for the next key
  };
  // The s suffix keeps the zero byte that begins an extended key; a plain literal would be cut off
  // there and give an empty string. Such a pair must count as one key: F10 redraws the menu once
  // ("MM"), whereas reading its second byte as a key of its own would open the form. In "\0Dz\rE"
  // the three wrong keys F10, z and Enter add three menus to the first, hence "MMMM".
  const std::vector<Case> cases = {
      {"d", "d" + FORM_ENTERS, "MFM", true, false},
      {"D", "D" + FORM_ENTERS, "MFM", true, false},
      {"m", "m" + FORM_ENTERS, "MTM", true, false},
      {"M", "M" + FORM_ENTERS, "MTM", true, false},
      {"p", "p" + FORM_ENTERS, "MTM", true, false},
      {"P", "P" + FORM_ENTERS, "MTM", true, false},
      {"r", "r" + FORM_ENTERS, "MTM", true, false},
      {"R", "R" + FORM_ENTERS, "MTM", true, false},
      {"a", "a" + FORM_ENTERS, "MTM", true, false},
      {"A", "A" + FORM_ENTERS, "MTM", true, false},
      {"c", "c" + FORM_ENTERS, "MTM", true, false},
      {"C", "C" + FORM_ENTERS, "MTM", true, false},
      {"e", "e", "M", false, true},
      {"E", "E", "M", false, true},
      {"another letter", "x", "MM", false, false},
      {"a capital of no choice", "Q", "MM", false, false},
      {"a digit", "7", "MM", false, false},
      {"space", " ", "MM", false, false},
      {"Enter", "\r", "MM", false, false},
      {"Esc", "\x1b", "MM", false, false},
      {"F1", "\0;"s, "MM", false, false},
      {"Up arrow", "\0H"s, "MM", false, false},
      {"F10, whose scan code is the byte D", "\0D"s, "MM", false, false},
      {"Ctrl+F8, whose scan code is the byte e", "\0e"s, "MM", false, false},
      {"Alt+E", "\0\x12"s, "MM", false, false},
      {"a wrong key, then E", "xe", "MM", false, true},
      {"E, then a wrong key", "ex", "M", false, true},
      {"three wrong keys, then E", "\0Dz\rE"s, "MMMM", false, true},
      {"a wrong key, then a form", "zm" + FORM_ENTERS, "MMTM", true, false},
      {"a form, then E", "d" + FORM_ENTERS + "e", "MFM", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuRig rig;
    rig.m.TypeKeys(c.keys);
    const LoopStop stop = RunLoop(rig.d);

    EXPECT_EQ(rig.m.consoleBytes, ConsoleOf(c.screens));
    EXPECT_EQ(rig.AnswerFileExists(), c.form);
    EXPECT_EQ(stop.ended, c.reminder);
    if (c.reminder) {
      EXPECT_EQ(stop.status, 0);
      EXPECT_EQ(rig.m.Row(1).substr(0, CLOSING_REMINDER[0].size()), CLOSING_REMINDER[0]);
    } else {
      EXPECT_EQ(rig.sys.channels.size(), 1u) << "only the console channel stays open";
    }
  }
}

TEST(MenuLoop, EachPassClearsTheScreenAndReadsTheMenuAnew) {
  MenuRig rig;
  const std::string secondMenu = "\x1b[1;1HSECOND MENU";
  // The hook runs when the key is taken, after the first menu was shown and before the next pass
  // reads the file, so only a loop that reads the file again can show the new text.
  rig.m.onTakeKey = [&] { testing::WriteFile(rig.dir / "appansi.ans", secondMenu); };
  rig.m.TypeKeys("x");
  EXPECT_FALSE(RunLoop(rig.d).ended);

  EXPECT_EQ(rig.m.consoleBytes, MENU_ART + "\r\n" + secondMenu + "\r\n");
  EXPECT_EQ(rig.m.Row(1).substr(0, 11), "SECOND MENU");
  EXPECT_EQ(rig.m.Row(10), BLANK_ROW) << "the first menu must be cleared away";
}

TEST(MenuLoop, ReminderStandsAloneOnRowsOneToFourInTheCurrentColour) {
  struct Case {
    const char* what;
    std::string keys;
    std::uint8_t attribute;
  };
  const std::vector<Case> cases = {
      {"on the first pass: light grey", "e", 0x07},
      {"after a form: the form's blue", "d" + FORM_ENTERS + "E", 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuRig rig;
    rig.m.TypeKeys(c.keys);
    const LoopStop stop = RunLoop(rig.d);
    EXPECT_TRUE(stop.ended);
    EXPECT_EQ(stop.status, 0);

    for (int row = 1; row <= platform::SCREEN_ROWS; ++row) {
      const std::string line =
          row <= 4 ? CLOSING_REMINDER[static_cast<std::size_t>(row - 1)] : std::string();
      EXPECT_EQ(rig.m.Row(row), line + std::string(80 - line.size(), ' ')) << "row " << row;
      // Colour is compared only under the text; rows 5 and below have an empty line, so this loop
      // does not run for them.
      for (int column = 1; column <= static_cast<int>(line.size()); ++column) {
        EXPECT_EQ(rig.m.AttributeAt(row, column), c.attribute)
            << "row " << row << ", column " << column;
      }
    }
    EXPECT_EQ(rig.sys.screen.row, 5);
    EXPECT_EQ(rig.sys.screen.column, 1);
  }
}

TEST(MenuLoop, BreakEndsAtTheNextKeyAtTheMenuButAtOnceInAField) {
  struct Case {
    const char* what;
    std::string keysFirst;                  // typed ahead
    std::optional<std::uint32_t> keyAfter;  // "d", this many ticks after the start
    bool ended;
    std::uint32_t endTick;  // after the start
    std::string screens;
    bool answerFile;
  };
  // Break comes at tick 5 and the later key at tick 10. At the menu the run ends at 10 and the "d"
  // opens no form; in a field it ends at 5, without waiting for that key. The endTick of the case
  // that keeps waiting is not looked at.
  const std::vector<Case> cases = {
      {"at the menu: the next key ends the run and is discarded", "", 10, true, 10, "M", false},
      {"at the menu with no later key: still waiting", "", std::nullopt, false, 0, "M", false},
      {"in the first field: at once", "d", 10, true, 5, "MF", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuRig rig;
    const std::uint32_t start = rig.m.ticks;
    rig.m.TypeKeys(c.keysFirst);
    rig.m.PressBreak(start + 5);
    if (c.keyAfter) rig.m.TypeKeys("d", start + *c.keyAfter);
    const LoopStop stop = RunLoop(rig.d);

    EXPECT_EQ(stop.ended, c.ended);
    if (c.ended) {
      EXPECT_EQ(stop.status, 0);
      EXPECT_EQ(rig.m.ticks - start, c.endTick);
    }
    EXPECT_EQ(rig.m.consoleBytes, ConsoleOf(c.screens));
    EXPECT_EQ(rig.AnswerFileExists(), c.answerFile);
    if (c.answerFile) {
      // Break came before the first answer was entered, so the file had been created but nothing
      // written to it.
      EXPECT_EQ(testing::ReadFile(rig.dir / "DEAD.TXT"), "");
    }
  }
}

TEST(MenuLoop, WithoutTheMenuFileEveryPassSendsOnlyALineEnd) {
  MenuRig rig;
  fs::remove(rig.dir / "appansi.ans");
  rig.m.TypeKeys("xd" + FORM_ENTERS + "e");
  const LoopStop stop = RunLoop(rig.d);
  EXPECT_TRUE(stop.ended);
  // Three menu passes give three bare line ends: one before x, one before d and one after the
  // form. The form's own line end makes the fourth.
  EXPECT_EQ(rig.m.consoleBytes, "\r\n\r\n" + FORM_HERE_ART + "\r\n\r\n");
  EXPECT_EQ(testing::ReadFile(rig.dir / "APPANSI.ANS"), "") << "left behind empty";
  EXPECT_TRUE(rig.AnswerFileExists());
}

// What bit 7 means is the business of the file on the screen: blink unless its SAUCE
// record asks for bright backgrounds, whatever the screen before it asked.
TEST(MenuLoop, TheMenuAndTheFormEachFollowTheirOwnFile) {
  // The record follows an end-of-file mark (0x1A), which separates it from the art.
  const std::string ice =
      "\x1a" + testing::SauceRecord(testing::SAUCE_CHARACTER_FILE, testing::SAUCE_NON_BLINK);
  struct Case {
    const char* what;
    std::string menuEnd;
    std::string formEnd;
    bool menuBright;
    bool formBright;
  };
  // The last case keeps the end mark and only the first 59 bytes of the record. That must count as
  // no record, and the bright setting of the menu before it must not carry over to the form.
  const std::vector<Case> cases = {
      {"iCE menu, plain form", ice, "", true, false},
      {"plain menu, iCE form", "", ice, false, true},
      {"both iCE", ice, ice, true, true},
      {"form with a record cut short", ice, ice.substr(0, 60), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuRig rig;
    testing::WriteFile(rig.dir / "appansi.ans", MENU_ART + c.menuEnd);
    testing::WriteFile(rig.dir / "app2an.ans", FORM_HERE_ART + c.formEnd);
    // Each key is taken while a screen is shown: the menu's, the form's 13 times, the menu's.
    std::vector<bool> bright;
    std::vector<std::string> menuRow;
    rig.m.onTakeKey = [&] {
      bright.push_back(rig.m.video.BrightBackgrounds());
      menuRow.push_back(rig.m.Row(10).substr(0, 15));
    };
    rig.m.TypeKeys("d" + FORM_ENTERS + "e");
    EXPECT_TRUE(RunLoop(rig.d).ended);
    // One sample for the menu, 13 for the form and one for the menu again make 15: index 0,
    // indexes 1 to 13, and index 14. The check stops the test here if the count differs, since the
    // indexing below relies on it.
    ASSERT_EQ(bright.size(), 2u + FIELD_COUNT);
    EXPECT_EQ(bright.front(), c.menuBright);
    for (int field = 1; field <= FIELD_COUNT; ++field) {
      EXPECT_EQ(bright[static_cast<std::size_t>(field)], c.formBright) << "field " << field;
    }
    EXPECT_EQ(bright.back(), c.menuBright);
    // Whatever the form left unfinished, the menu after it is drawn whole.
    EXPECT_EQ(menuRow.back(), "GRIVELHOLM MENU");
  }
}

TEST(MenuLoop, AMissingMenuAfterAnIceFormBlinksAgain) {
  MenuRig rig;
  testing::WriteFile(rig.dir / "app2an.ans", FORM_HERE_ART + "\x1a" +
                                                 testing::SauceRecord(testing::SAUCE_CHARACTER_FILE,
                                                                      testing::SAUCE_NON_BLINK));
  std::vector<bool> bright;
  rig.m.onTakeKey = [&] {
    bright.push_back(rig.m.video.BrightBackgrounds());
    // The 14th key is the Enter of the last field, so the menu file disappears just before the
    // loop goes back to it. The form's bright setting must then be dropped even though there is no
    // menu file to say so.
    if (bright.size() == 1u + FIELD_COUNT) fs::remove(rig.dir / "appansi.ans");
  };
  rig.m.TypeKeys("d" + FORM_ENTERS + "e");
  EXPECT_TRUE(RunLoop(rig.d).ended);
  ASSERT_EQ(bright.size(), 2u + FIELD_COUNT);
  EXPECT_TRUE(bright[1]);
  EXPECT_FALSE(bright.back());
}

TEST(MenuLoop, HundredsOfPassesKeepOneConsoleChannel) {
  MenuRig rig;
  std::string keys(300, 'x');
  for (int i = 0; i < 50; ++i) keys += "d" + FORM_ENTERS;
  rig.m.TypeKeys(keys);
  EXPECT_FALSE(RunLoop(rig.d).ended);

  // The first menu plus one for each of the 300 wrong keys makes 301; each of the 50 forms then
  // adds its own screen and the menu after it.
  std::string screens(301, 'M');
  for (int i = 0; i < 50; ++i) screens += "FM";
  EXPECT_EQ(rig.m.consoleBytes, ConsoleOf(screens));
  // A channel left open by any of the 401 screens or 50 answer files would show up here as an
  // extra entry, and the one that remains must be the console channel the dialogue still refers
  // to.
  ASSERT_EQ(rig.sys.channels.size(), 1u);
  EXPECT_EQ(rig.sys.channels[0].number, rig.d.consoleChannel);
  EXPECT_EQ(rig.sys.channels[0].kind, services::ChannelKind::Console);
}

}  // namespace
}  // namespace grivelholm::dialogue
