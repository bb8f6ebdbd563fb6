// The program as a door of a bulletin board: started with the board's drop file, one answer
// file per caller, drawn for a BBS caller's terminal whatever TERM says, and ending by
// itself when the caller is idle or out of time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "platform/cp437.h"
#include "support/sauce_record.h"
#include "terminal/program_fixture.h"

namespace grivelholm::terminal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A DOOR32.SYS as boards write it.
std::string Door32(const std::string& handle, int userNumber, int emulation = 1, int minutes = 60) {
  const std::vector<std::string> lines = {"2",
                                          "-1",
                                          "115200",
                                          "Grivelholm",
                                          std::to_string(userNumber),
                                          "Real Name",
                                          handle,
                                          "20",
                                          std::to_string(minutes),
                                          std::to_string(emulation),
                                          "1"};
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A DOOR.SYS of 52 lines with `seconds` left.
std::string DoorSys(const std::string& alias, int userNumber, int seconds) {
  std::vector<std::string> lines(52, "0");
  lines[0] = "COM1:";
  lines[9] = "Real Name";
  lines[17] = std::to_string(seconds);
  lines[18] = std::to_string(seconds / 60);
  lines[19] = "GR";
  lines[25] = std::to_string(userNumber);
  lines[35] = alias;
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

class DoorTest : public ProgramTest {
 protected:
  void SetUp() override {
    PutOurMenu();
    PutOurForm();
  }

  // A drop file in a node folder of its own, as a board writes one per node.
  fs::path DropFile(const std::string& node, const std::string& content) const {
    fs::create_directories(nodes / node);
    const fs::path path = nodes / node / "DOOR32.SYS";
    WriteFile(path, content);
    return path;
  }

  // A door's start as a board makes it: TERM=xterm whatever the caller has, the drop file's
  // path among arguments of the board's own, a terminal that draws code page 437.
  SessionOptions DoorOptions(const fs::path& dropFile) const {
    SessionOptions o = Options();
    o.arguments = {"--door", dropFile.string(), "1", "-x", "{node}"};
    o.term = "xterm";
    o.cp437Terminal = true;
    return o;
  }

  static void OpenForm(PtySession& s) {
    s.Send("D");
    EXPECT_TRUE(s.WaitForScreenText(OUR_FORM_MARK)) << s.Dump();
  }

  // After the last answer: the form's pause, then the menu again; E ends.
  static void FinishAndLeave(PtySession& s) {
    EXPECT_TRUE(WaitForOurMenu(s)) << s.Dump();
    s.Send("E");
    EXPECT_TRUE(s.WaitForExit());
    EXPECT_TRUE(s.Status()->ExitedWith(0)) << s.Status()->Describe();
  }

  TempDir nodes;
};

TEST_F(DoorTest, EachCallerHasAnAnswerFileOfTheirOwnAndEveryApplicationIsKept) {
  // Two callers on two nodes at once, their forms open together and typed in turns.
  auto ada = StartDoor(DoorOptions(DropFile("node1", Door32("Ada", 3))));
  auto jons = StartDoor(DoorOptions(DropFile("node2", Door32("J\x94ns", 7))));
  OpenForm(*ada);
  OpenForm(*jons);
  const std::string adaAnswers = Answers("ada");
  const std::size_t half = adaAnswers.find("ada7");
  ada->Send(adaAnswers.substr(0, half));
  jons->Send(Answers("jons"));
  ada->Send(adaAnswers.substr(half));
  FinishAndLeave(*ada);
  FinishAndLeave(*jons);
  EXPECT_EQ(ReadFile(dir / "ADA-3" / "DEAD.TXT"), AnswerFile("ada"));
  EXPECT_EQ(ReadFile(dir / "JONS-7" / "DEAD.TXT"), AnswerFile("jons"));
  EXPECT_FALSE(FindFile(dir.Path(), "DEAD.TXT").has_value());

  // Callers one after another on one node: a new one leaves the others' alone, and one who
  // applies again replaces only their own.
  for (const auto& [handle, number, prefix] :
       {std::tuple{"Countess/Ada", 4, "countess"}, std::tuple{"Ada", 3, "again"}}) {
    auto s = StartDoor(DoorOptions(DropFile("node1", Door32(handle, number))));
    OpenForm(*s);
    s->Send(Answers(prefix));
    FinishAndLeave(*s);
  }
  EXPECT_EQ(ReadFile(dir / "COUNTESS_ADA-4" / "DEAD.TXT"), AnswerFile("countess"));
  EXPECT_EQ(ReadFile(dir / "ADA-3" / "DEAD.TXT"), AnswerFile("again"));
  EXPECT_EQ(ReadFile(dir / "JONS-7" / "DEAD.TXT"), AnswerFile("jons"));
}

// A sysop who tried the program in the door's directory left a DEAD.TXT in drive C:'s root:
// the callers' answers still go to their own folders, at once and one after the other.
TEST_F(DoorTest, ARootAnswerFileTakesNoCallersAnswers) {
  WriteFile(dir / "DEAD.TXT", "the sysop's try\r\n");
  auto ada = StartDoor(DoorOptions(DropFile("node1", Door32("Ada", 3))));
  auto bob = StartDoor(DoorOptions(DropFile("node2", Door32("Bob", 5))));
  OpenForm(*ada);
  OpenForm(*bob);
  ada->Send(Answers("ada"));
  bob->Send(Answers("bob"));
  FinishAndLeave(*ada);
  FinishAndLeave(*bob);
  EXPECT_EQ(ReadFile(dir / "ADA-3" / "DEAD.TXT"), AnswerFile("ada"));
  EXPECT_EQ(ReadFile(dir / "BOB-5" / "DEAD.TXT"), AnswerFile("bob"));
  auto again = StartDoor(DoorOptions(DropFile("node1", Door32("Bob", 5))));
  OpenForm(*again);
  again->Send(Answers("again"));
  FinishAndLeave(*again);
  EXPECT_EQ(ReadFile(dir / "BOB-5" / "DEAD.TXT"), AnswerFile("again"));
  EXPECT_EQ(ReadFile(dir / "ADA-3" / "DEAD.TXT"), AnswerFile("ada"));
  EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), "the sysop's try\r\n");
}

// A call while the root lacked the menu (the sysop was replacing the art) left an empty one
// in the caller's folder: the next call draws the root's menu all the same.
TEST_F(DoorTest, AnEmptyScreenLeftInTheCallersFolderNeverHidesTheRootsOne) {
  fs::create_directory(dir / "ADA-3");
  WriteFile(dir / "ADA-3" / "APPANSI.ANS", "");
  auto s = StartDoor(DoorOptions(DropFile("node1", Door32("Ada", 3))));
  s->Send("E");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
}

TEST_F(DoorTest, TheCallersFolderIsMadeOnTheDriveTheSettingNames) {
  TempDir drive;
  WriteFile(drive / "appansi.ans", ReadFile(OurArt("appansi.ans")));
  WriteFile(drive / "app2an.ans", ReadFile(OurArt("app2an.ans")));
  SessionOptions o = DoorOptions(DropFile("node1", Door32("Ada", 3)));
  o.environment.emplace_back("GRIVELHOLM_DRIVE_C", drive.Path().string());
  auto s = StartDoor(o);
  OpenForm(*s);
  s->Send(Answers("a"));
  FinishAndLeave(*s);
  EXPECT_EQ(ReadFile(drive / "ADA-3" / "DEAD.TXT"), AnswerFile("a"));
  EXPECT_FALSE(fs::exists(dir / "ADA-3"));
}

TEST_F(DoorTest, TheSampleDropFileOpensTheDoorForItsCaller) {
  // The DOOR32.SYS among the installed examples, as the door notes try the door with it.
  const fs::path sample = fs::path(GRIVELHOLM_EXAMPLES_DIR) / "DOOR32.SYS";
  auto s = StartDoor(DoorOptions(sample));
  OpenForm(*s);
  s->Send(Answers("sysop"));
  FinishAndLeave(*s);
  EXPECT_EQ(ReadFile(dir / "SYSOP-1" / "DEAD.TXT"), AnswerFile("sysop"));
}

TEST_F(DoorTest, ABadDropFileEndsWithStatus2AndALineAndDrawsNothing) {
  WriteFile(nodes / "DOOR32.SYS", "2\r\n-1\r\n");
  struct Case {
    std::vector<std::string> arguments;
    const char* said;
  };
  const Case cases[] = {
      {{"--door", (nodes / "missing" / "DOOR32.SYS").string()}, "No such file"},
      {{"--door", (nodes / "DOOR32.SYS").string()}, "has 2 lines"},
      {{"--door=" + (nodes / "DOOR32.SYS").string()}, "has 2 lines"},
      {{"--door"}, "needs the path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    SessionOptions o = Options();
    o.arguments = c.arguments;
    const Ended end = RunToEnd(o);
    ASSERT_TRUE(end.exited);
    EXPECT_TRUE(end.session->Status()->ExitedWith(2)) << end.session->Status()->Describe();
    EXPECT_EQ(end.session->Raw(), "");
    const std::string& said = end.said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
  // Nothing was made on drive C:, no caller's folder above all.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
}

TEST_F(DoorTest, ABareLineFeedIsEnter) {
  auto s = StartDoor(DoorOptions(DropFile("node1", Door32("Ada", 3))));
  OpenForm(*s);
  s->Send("Ada\nBerg\r\nOslo\r" + std::string("\0", 1) + std::string(10, '\n'));
  FinishAndLeave(*s);
  std::string expected = "Ada\r\nBerg\r\nOslo\r\n";
  for (int i = 0; i < 10; ++i) expected += "\r\n";
  EXPECT_EQ(ReadFile(dir / "ADA-3" / "DEAD.TXT"), expected);
}

TEST_F(DoorTest, AnIdleCallerIsEndedWithTheAnswersKeptAndToldWhy) {
  SessionOptions o = DoorOptions(DropFile("node1", Door32("Ada", 3)));
  o.environment.emplace_back("GRIVELHOLM_IDLE_SECONDS", "2");
  auto s = StartDoor(o);
  OpenForm(*s);
  s->Send("Ada\rBer");
  ASSERT_TRUE(s->WaitForExit(10s));
  EXPECT_TRUE(s->Status()->ExitedWith(3)) << s->Status()->Describe();
  EXPECT_TRUE(s->ScreenContains("No key was pressed for 2 seconds")) << s->Dump();
  EXPECT_EQ(ReadFile(dir / "ADA-3" / "DEAD.TXT"), "Ada\r\n");
}

TEST_F(DoorTest, ACallerOutOfTimeIsEndedWithTheAnswersKeptAndToldWhy) {
  SessionOptions o = DoorOptions(DropFile("node1", DoorSys("Ada", 3, 6)));
  auto s = StartDoor(o);
  OpenForm(*s);
  s->Send("Ada\r");
  ASSERT_TRUE(s->WaitForExit(10s));
  EXPECT_TRUE(s->Status()->ExitedWith(4)) << s->Status()->Describe();
  EXPECT_TRUE(s->ScreenContains("Your time on the board is up")) << s->Dump();
  EXPECT_EQ(ReadFile(dir / "ADA-3" / "DEAD.TXT"), "Ada\r\n");
}

TEST_F(DoorTest, OutsideADoorTheIdleSettingChangesNothing) {
  SessionOptions o = Options();
  o.environment.emplace_back("GRIVELHOLM_IDLE_SECONDS", "1");
  auto s = Start(o);
  ASSERT_TRUE(WaitForOurMenu(*s));
  s->Pump(2500ms);
  EXPECT_TRUE(s->Running());
  s->Send("E");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
}

// The menu's bytes: a full block and the control glyphs a BBS terminal draws.
// (0x1A is not among them: the console driver takes it as the end of the art.)
constexpr char GLYPHS[] = "\xDB\x01\x02\x03\x04\x05\x06\x0E\x0F\x10\x11\x18\x19\x1C\x1F";

TEST_F(DoorTest, TheGlyphsGoInCodePage437OrAsciiAsTheDropFileSaysUnlessTheSettingSaysOtherwise) {
  WriteFile(dir / "appansi.ans",
            std::string("\x1b[1;1H") + GLYPHS + "\r\n" + std::string(OUR_MENU_MARK));
  struct Case {
    const char* what;
    int emulation;
    const char* charset;  // GRIVELHOLM_CHARSET, or null
    std::string sent;     // what the row of glyphs must arrive as
  };
  std::string ascii;
  std::string utf8;
  for (const char* c = GLYPHS; *c != '\0'; ++c) {
    ascii += platform::Cp437ToAscii(static_cast<std::uint8_t>(*c));
    utf8 += platform::Cp437ToUtf8(static_cast<std::uint8_t>(*c));
  }
  const Case cases[] = {
      {"ANSI caller", 1, nullptr, GLYPHS},
      {"ASCII caller", 0, nullptr, ascii},
      {"the setting", 1, "utf-8", utf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionOptions o = DoorOptions(DropFile("node1", Door32("Ada", 3, c.emulation)));
    if (c.charset != nullptr) {
      o.environment.emplace_back("GRIVELHOLM_CHARSET", c.charset);
      o.cp437Terminal = false;
    }
    auto s = StartDoor(o);
    EXPECT_NE(s->Raw().find(c.sent), std::string::npos) << s->Dump();
    // The bytes a terminal acts on never come from a cell; CR LF is the renderer's own way
    // to the next row.
    std::string raw = s->Raw();
    for (std::size_t at = raw.find("\r\n"); at != std::string::npos; at = raw.find("\r\n", at)) {
      raw.erase(at, 2);
    }
    for (char control : {'\x00', '\x07', '\x08', '\x09', '\x0A', '\x0B', '\x0C', '\x0D'}) {
      EXPECT_EQ(raw.find(control), std::string::npos) << int{control};
    }
    s->Send("E");
    ASSERT_TRUE(s->WaitForExit());
  }
}

// A caller whose drop file says ASCII (DOOR32.SYS emulation 0) gets 7-bit look-alikes and
// no sequence but the clear and the cursor moves: no colour, no character set, no mode.
TEST_F(DoorTest, AnAsciiCallerGetsPlainLookAlikesAndOnlyTheMovesAScreenNeeds) {
  auto s = StartDoor(DoorOptions(DropFile("node1", Door32("Ada", 3, 0))));
  OpenForm(*s);
  s->Send("Ada\r");
  ASSERT_TRUE(s->WaitForText(5, "Ada"));
  s->Signal(SIGTERM);
  ASSERT_TRUE(s->WaitForExit());
  std::string raw = s->Raw();
  // The keypad's mode as TERM's description asks for it (xterm's here), which is the
  // keyboard's and not the screen's.
  for (const char* keypad : {"\x1b[?1h\x1b=", "\x1b[?1l\x1b>"}) {
    for (std::size_t at = raw.find(keypad); at != std::string::npos; at = raw.find(keypad, at)) {
      raw.erase(at, std::strlen(keypad));
    }
  }
  for (std::size_t at = 0; at < raw.size(); ++at) {
    const auto byte = static_cast<unsigned char>(raw[at]);
    ASSERT_LT(byte, 0x80) << "at " << at;
    if (byte != 0x1B) continue;
    ASSERT_LT(at + 1, raw.size());
    ASSERT_EQ(raw[at + 1], '[') << "at " << at << ": " << raw.substr(at, 8);
    std::size_t end = at + 2;
    while (end < raw.size() && ((raw[end] >= '0' && raw[end] <= '9') || raw[end] == ';')) ++end;
    ASSERT_LT(end, raw.size());
    EXPECT_NE(std::string_view("HJABCD@").find(raw[end]), std::string_view::npos)
        << "a sequence the caller did not ask for: " << raw.substr(at, end - at + 4);
    at = end;
  }
  // The form's box in its look-alikes: corners, lines, no VT100 letters.
  std::string screen;
  for (int row = 1; row <= 25; ++row) screen += s->RowText(row) + "\n";
  EXPECT_NE(screen.find('+'), std::string::npos) << s->Dump();
  EXPECT_NE(screen.find("--"), std::string::npos) << s->Dump();
  EXPECT_EQ(screen.find("qqq"), std::string::npos) << s->Dump();
  EXPECT_EQ(ReadFile(dir / "ADA-3" / "DEAD.TXT"), "Ada\r\n");
}

// Autowrap is never touched: some BBS terminals ignore the sequence that turns it back on.
TEST_F(DoorTest, BrightBackgroundsArriveBrightAndAutowrapIsNeverTouched) {
  // iCE art: its SAUCE record asks for bright backgrounds, which ESC[5;41m then draws.
  WriteFile(dir / "appansi.ans",
            "\x1b[1;1H\x1b[0;5;41mICE\x1b[0m\r\n" + std::string(OUR_MENU_MARK) + "\x1a" +
                testing::SauceRecord(testing::SAUCE_CHARACTER_FILE, testing::SAUCE_NON_BLINK));
  auto s = StartDoor(DoorOptions(DropFile("node1", Door32("Ada", 3))));
  ASSERT_TRUE(s->WaitForText(1, "ICE"));
  EXPECT_EQ(s->CellAt(1, 1).bg, 12) << "TERM=xterm has 8 colours, a BBS terminal 16";
  s->Signal(SIGTERM);
  ASSERT_TRUE(s->WaitForExit());
  const std::string& raw = s->Raw();
  EXPECT_EQ(raw.find("\x1b[?7"), std::string::npos);
  // Back to blink at the end: the last of the mode's sequences is the one that restores it.
  ASSERT_NE(raw.find("\x1b[?33h"), std::string::npos);
  EXPECT_GT(raw.rfind("\x1b[?33l"), raw.rfind("\x1b[?33h"));
}

// A fault's end leaves the caller's terminal its autowrap too, and the answers. Sent with
// kill, as the fault tests send it.
TEST_F(DoorTest, AFaultLeavesTheCallersTerminalItsAutowrap) {
  auto s = StartDoor(DoorOptions(DropFile("node1", Door32("Ada", 3))));
  OpenForm(*s);
  s->Send("Ada\r");
  ASSERT_TRUE(s->WaitForText(5, "Ada"));
  s->Signal(SIGSEGV);
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->KilledBy(SIGSEGV)) << s->Status()->Describe();
  EXPECT_EQ(s->Raw().find("\x1b[?7"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "ADA-3" / "DEAD.TXT"), "Ada\r\n");
}

}  // namespace
}  // namespace grivelholm::terminal
