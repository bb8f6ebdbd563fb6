/*
 * Checks how a drop file's text becomes a caller, and how that caller becomes a folder name. Most
 * parsing cases start from a valid list of lines, change one or two of them, join the list and
 * hand the text to ParseDropFile; ReadDropFile is used for the two fixtures and for a path that
 * does not exist. A reading is tested for success before its caller is looked at, and on failure a
 * fragment of its error text is searched for. Handles are expected in code page 437 whatever the
 * file used, so \x94 stands for ö in the results. The folder tests then feed such handles, with
 * their user numbers, to CallerFolderName.
 */
#include "platform/host/drop_file.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "support/scripted_machine.h"

namespace grivelholm::platform::host {
namespace {

std::string Fixture(const char* name) {
  return std::string(GRIVELHOLM_TEST_DATA_DIR) + "/door/" + name;
}

// Ends every line with CR LF, the last one included. Nothing in it belongs to one format, so the
// DOOR.SYS cases join their lines with it too.
std::string Door32(std::vector<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::vector<std::string> Door32Lines() {
  return {"2", "-1", "115200", "Board", "7", "Real Name", "Handle", "20", "30", "1", "1"};
}

std::vector<std::string> DoorSysLines() {
  std::vector<std::string> lines(52, "0");
  lines[0] = "COM1:";
  lines[9] = "Full Name";
  lines[17] = "120";
  lines[18] = "2";
  lines[19] = "GR";
  lines[25] = "9";
  lines[35] = "Alias";
  return lines;
}

TEST(DropFile, ReadsTheDoor32SysABoardWrites) {
  DropFileReading reading = ReadDropFile(Fixture("DOOR32.SYS"));
  ASSERT_TRUE(reading.ok) << reading.error;
  EXPECT_EQ(reading.caller.handle, "J\x94ns");
  EXPECT_EQ(reading.caller.userNumber, 7u);
  EXPECT_TRUE(reading.caller.ansi);
  // DOOR32.SYS gives the time left in minutes, hence the product.
  EXPECT_EQ(reading.caller.secondsLeft, 546 * 60);
}

TEST(DropFile, ReadsTheDoorSysABoardWrites) {
  DropFileReading reading = ReadDropFile(Fixture("DOOR.SYS"));
  ASSERT_TRUE(reading.ok) << reading.error;
  EXPECT_EQ(reading.caller.handle, "Countess/Ada");
  EXPECT_EQ(reading.caller.userNumber, 42u);
  EXPECT_TRUE(reading.caller.ansi);
  EXPECT_EQ(reading.caller.secondsLeft, 5400);  // the seconds line, not the minutes one
}

TEST(DropFile, TheEmulationAndTheNameComeFromTheirLines) {
  struct Case {
    const char* what;
    std::string text;
    std::string handle;
    bool ansi;
    std::int64_t seconds;
  };
  auto door32 = [](int line, std::string value) {
    auto lines = Door32Lines();
    // `line` counts from one, as the parser's messages do. Each call changes a fresh list, so no
    // case sees another's change.
    lines[static_cast<std::size_t>(line - 1)] = value;
    return Door32(lines);
  };
  auto doorSys = [](int line, std::string value) {
    auto lines = DoorSysLines();
    lines[static_cast<std::size_t>(line - 1)] = value;
    return Door32(lines);
  };
  // A count of minutes too large for seconds is cut to the largest whole minute that fits: the
  // maximum, 9223372036854775807, divided by 60 and multiplied again gives 9223372036854775800.
  // Some literals are split in two because a \x escape takes in every hex digit after it, so an
  // "e" directly behind \xa9 would become part of the number.
  const Case cases[] = {
      {"DOOR32 ASCII", door32(10, "0"), "Handle", false, 1800},
      {"DOOR32 RIP is drawn as ANSI", door32(10, "3"), "Handle", true, 1800},
      {"DOOR32 without handle", door32(7, "  "), "Real Name", true, 1800},
      {"DOOR32 with LF only",
       [] {
         std::string text;
         for (const std::string& line : Door32Lines()) text += line + "\n";
         return text;
       }(),
       "Handle", true, 1800},
      {"DOOR32 with more minutes than seconds can count", door32(9, "999999999999999999"), "Handle",
       true, std::numeric_limits<std::int64_t>::max() / 60 * 60},
      {"DOOR.SYS non-graphics", doorSys(20, "NG"), "Alias", false, 120},
      {"DOOR.SYS 7E caller", doorSys(20, "7E"), "Alias", false, 120},
      {"DOOR.SYS no alias", doorSys(36, ""), "Full Name", true, 120},
      {"DOOR.SYS seconds blank", doorSys(18, ""), "Alias", true, 120},
      {"DOOR.SYS as WWIV writes it: the port without its colon, LF line ends",
       [] {
         auto lines = DoorSysLines();
         lines[0] = "COM1";
         std::string text;
         for (const std::string& line : lines) text += line + "\n";
         return text;
       }(),
       "Alias", true, 120},
      {"DOOR.SYS of a local call", doorSys(1, "COM0"), "Alias", true, 120},
      {"DOOR32 handle in UTF-8", door32(7, "J\xc3\xb6ns"), "J\x94ns", true, 1800},
      {"DOOR32 handle in UTF-8 with a letter the code page lacks", door32(7, "\xc5\x81ukasz"),
       "?ukasz", true, 1800},
      {"DOOR32 handle in code page 437 that is no UTF-8", door32(7, "J\x94ns \xc3"), "J\x94ns \xc3",
       true, 1800},
      {"DOOR.SYS alias in UTF-8",
       doorSys(36,
               "Ren\xc3\xa9"
               "e"),
       "Ren\x82"
       "e",
       true, 120},
      {"DOOR.SYS of 31 lines",
       [] {
         auto lines = DoorSysLines();
         lines.resize(31);
         return Door32(lines);
       }(),
       "Full Name", true, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DropFileReading reading = ParseDropFile(c.text);
    // A failed ASSERT leaves the whole test, so the cases after it do not run; a failed EXPECT
    // below lets the loop go on.
    ASSERT_TRUE(reading.ok) << reading.error;
    EXPECT_EQ(reading.caller.handle, c.handle);
    EXPECT_EQ(reading.caller.ansi, c.ansi);
    EXPECT_EQ(reading.caller.secondsLeft, c.seconds);
  }
}

TEST(DropFile, AMalformedFileSaysWhatIsWrong) {
  auto door32 = [](int line, std::string value) {
    auto lines = Door32Lines();
    lines[static_cast<std::size_t>(line - 1)] = value;
    return Door32(lines);
  };
  auto shortDoor32 = Door32Lines();
  shortDoor32.resize(10);
  auto shortDoorSys = DoorSysLines();
  shortDoorSys.resize(25);
  auto doorSysBadNumber = DoorSysLines();
  doorSysBadNumber[25] = "nine";
  struct Case {
    std::string text;
    const char* said;
  };
  // "COMMENT" and "COM" show that those three letters alone do not make a first line a port name,
  // while "COM1" and "COM0" are taken above.
  const Case cases[] = {
      {"", "empty"},
      {"hello\r\nworld\r\n", "neither DOOR32.SYS"},
      {"COMMENT\r\n", "neither DOOR32.SYS"},
      {"COM\r\n", "neither DOOR32.SYS"},
      {Door32(shortDoor32), "has 10 lines"},
      {door32(5, "seven"), "line 5"},
      {door32(5, "-3"), "line 5"},
      {door32(9, "lots"), "line 9"},
      {door32(10, ""), "line 10"},
      {Door32(shortDoorSys), "has 25 lines"},
      {Door32(doorSysBadNumber), "line 26"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    DropFileReading reading = ParseDropFile(c.text);
    EXPECT_FALSE(reading.ok);
    EXPECT_NE(reading.error.find(c.said), std::string::npos) << reading.error;
  }
  // A blank handle alone falls back to the real name, so both have to be blank to reach this
  // error.
  auto nameless = Door32Lines();
  nameless[5] = "";
  nameless[6] = "";
  DropFileReading reading = ParseDropFile(Door32(nameless));
  EXPECT_FALSE(reading.ok);
  EXPECT_NE(reading.error.find("names no caller"), std::string::npos) << reading.error;
}

TEST(DropFile, AFileThatIsNotThereIsNamedWithTheReason) {
  testing::TempDir dir;
  const std::string path = dir.Path().string() + "/DOOR32.SYS";
  DropFileReading reading = ReadDropFile(path);
  EXPECT_FALSE(reading.ok);
  EXPECT_NE(reading.error.find(path), std::string::npos) << reading.error;
  // This is the C library's wording for ENOENT, so the message has to carry the system's reason as
  // well as the path.
  EXPECT_NE(reading.error.find("No such file"), std::string::npos) << reading.error;
}

TEST(DropFile, ControlBytesOfTheFileAreShownEscapedInTheMessage) {
  DropFileReading reading = ParseDropFile("\x1b]0;owned\a\r\n");
  EXPECT_FALSE(reading.ok);
  EXPECT_EQ(reading.error.find('\x1b'), std::string::npos) << reading.error;
  EXPECT_NE(reading.error.find("\\e]0;owned\\a"), std::string::npos) << reading.error;
}

TEST(CallerFolder, IsOneSafeNameOfTheHandle) {
  struct Case {
    const char* handle;
    std::uint32_t number;
    const char* folder;
  };
  // Letters become capitals, and ö loses its dots. Other signs become underscores, but a hyphen
  // stays unless it leads the name: "a-b" gives A-B, "--help" gives __HELP. The user number
  // follows the last hyphen, so even a device name such as CON ends up as CON-5.
  const Case cases[] = {
      {"J\x94ns", 7, "JONS-7"},
      {"Countess/Ada", 42, "COUNTESS_ADA-42"},
      {"..", 3, "__-3"},
      {"../../etc/passwd", 3, "______ETC_PASSWD-3"},
      {"a\\b:c*d?e", 1, "A_B_C_D_E-1"},
      {"CON", 5, "CON-5"},
      {"nul.txt", 5, "NUL_TXT-5"},
      {"\x1b[2J", 8, "__2J-8"},
      {"", 9, "CALLER-9"},
      // Never an option to the tools a sysop runs on the folders.
      {"--help", 7, "__HELP-7"},
      {"-c", 3, "_C-3"},
      {"-", 1, "_-1"},
      {"a-b", 2, "A-B-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handle);
    EXPECT_EQ(CallerFolderName(DoorCaller{c.handle, c.number, true, 0}), c.folder);
  }
  std::string longName(300, 'x');
  // The limit holds for the whole name, with the hyphen and the number counted in.
  EXPECT_LE(CallerFolderName(DoorCaller{longName, 1, true, 0}).size(), 64u);
}

TEST(CallerFolder, OneCallerHasOneFolderWhateverTheBoardsCharacterSet) {
  auto lines = Door32Lines();
  lines[6] = "J\x94ns";
  DropFileReading codePage = ParseDropFile(Door32(lines));
  // The same ö as above, now as two UTF-8 bytes. Parsing turns it into \x94, so both callers reach
  // CallerFolderName with the same handle.
  lines[6] = "J\xc3\xb6ns";
  DropFileReading utf8 = ParseDropFile(Door32(lines));
  ASSERT_TRUE(codePage.ok && utf8.ok);
  EXPECT_EQ(CallerFolderName(codePage.caller), "JONS-7");
  EXPECT_EQ(CallerFolderName(utf8.caller), "JONS-7");
}

TEST(CallerFolder, DistinctCallersNeverShareOne) {
  // Handles that are one name once made safe, or once in capitals as DOS names are.
  const std::vector<DoorCaller> callers = {
      {"a/b", 1, true, 0}, {"a?b", 2, true, 0},  {"Bob", 3, true, 0},
      {"BOB", 4, true, 0}, {"bob", 5, true, 0},  {"A-1", 2, true, 0},
      {"A", 12, true, 0},  {"A-1", 12, true, 0}, {"A", 112, true, 0},
  };
  std::set<std::string> folders;
  for (const DoorCaller& caller : callers) folders.insert(CallerFolderName(caller));
  // The set merges equal names, so equal sizes mean that no two callers met. Bob, BOB and bob
  // differ by number alone. "A-1" with 2 gives A-1-2 and "A" with 12 gives A-12; without the
  // hyphen before the number, the first would read A-12 as well.
  EXPECT_EQ(folders.size(), callers.size());
}

}  // namespace
}  // namespace grivelholm::platform::host
