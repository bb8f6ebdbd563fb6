/*
 * Runs screen files of many sizes and contents through fileget and ConsolePrintLine, on a scripted
 * machine whose drive is a temporary folder. fileget returns the file's bytes, or throws to end
 * the program or report a failure; ConsolePrintLine then sends them to the channel that
 * OpenConsoleChannel opened, so a test that checks console bytes opens that first. Along the way
 * fileget notes blank screens in two lists in sys, and the last test turns such lists into the
 * sentence shown to the user.
 */
#include "dialogue/screen_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "services/failure.h"
#include "services/file_channels.h"
#include "services/screen_keyboard.h"
#include "support/scripted_machine.h"

namespace grivelholm::dialogue {
namespace {

namespace fs = std::filesystem;
using services::NO_LOCATION;
using testing::FileExists;
using testing::ScriptedMachine;
using testing::TempDir;
using testing::WriteFile;

// Every byte value in turn, so that a dropped or moved byte shows.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // 7 shares no factor with 256, so 256 bytes in a row hold each value once: byte 36 is 252, byte
  // 37 is 259 - 256 = 3. A lost byte shifts the rest by one step of 7.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 256);
  return bytes;
}

class ScreenFilesTest : public ::testing::Test {
 protected:
  ScreenFilesTest() : m(dir.Path()), sys(m), d(sys) {
    services::StartScreenKeyboard(sys);
    // The bytes are what matters here, not how a driver would draw them.
    m.ansiDriverInstalled = false;
  }
  // Shows the menu file as a menu pass does; the exit status when that ends the program.
  std::optional<int> EndOfShowingTheMenu() {
    try {
      // fileget runs before ConsolePrintLine is entered, so when it ends the program nothing has
      // reached the console. A services::Failure is not caught here and fails the test.
      ConsolePrintLine(d, fileget(d, "appansi.ans"));
    } catch (const services::ProgramEnd& end) {
      return end.status;
    }
    return std::nullopt;
  }

  // The order of these four matters: each is built from the one above it, and they are destroyed
  // in reverse.
  TempDir dir;
  ScriptedMachine m;
  services::System sys;
  Dialogue d;
};

TEST_F(ScreenFilesTest, TheLargestFileIsReturnedWholeAndClosed) {
  const std::string content = Pattern(MAX_SCREEN_FILE_BYTES);
  WriteFile(dir / "APPANSI.ANS", content);
  EXPECT_EQ(fileget(d, "appansi.ans"), content);
  // This test opens no console, so an empty list means that fileget closed its own channel.
  EXPECT_TRUE(sys.channels.empty());
}

TEST_F(ScreenFilesTest, OneByteMoreEndsTheProgramWithTheLineAndStatusOne) {
  WriteFile(dir / "APPANSI.ANS", Pattern(MAX_SCREEN_FILE_BYTES + 1));
  OpenConsoleChannel(d);
  const std::optional<int> status = EndOfShowingTheMenu();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 1);
  const std::string message = "fileget$()... file too large";
  // The message takes 28 of the row's 80 columns; the other 52 must be blanks.
  EXPECT_EQ(m.Row(1), message + std::string(80 - message.size(), ' '));
  EXPECT_EQ(sys.screen.row, 2);
  EXPECT_EQ(m.consoleBytes, "");
  EXPECT_TRUE(sys.channels.empty());
}

// Whatever its size, a file too long for a text is refused, not read as its size cut to
// 31 or 32 bits (4 GiB + 40 bytes must not pass for 40 bytes).
TEST_F(ScreenFilesTest, HugeFilesAreTooLargeWhateverTheirSize) {
  OpenConsoleChannel(d);
  // Cut to 32 bits, 1 << 31 would turn negative if signed, and 1 << 33 would become 0 and pass for
  // an empty file.
  for (const std::uint64_t size :
       {(1ULL << 31) - 1, 1ULL << 31, (1ULL << 32) + 40, (1ULL << 32) + 32750, 1ULL << 33}) {
    SCOPED_TRACE(size);
    WriteFile(dir / "APPANSI.ANS", "");
    fs::resize_file(dir / "APPANSI.ANS", size);  // sparse: no room is taken
    const std::optional<int> status = EndOfShowingTheMenu();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    // The screen is kept from one size to the next, so the message is looked for just above the
    // cursor, not on row 1.
    EXPECT_EQ(m.Row(sys.screen.row - 1).substr(0, 28), "fileget$()... file too large");
    EXPECT_EQ(m.consoleBytes, "");
    services::CloseChannel(
        sys, 2, NO_LOCATION);  // left open by the end, as the program's end would close it
  }
}

TEST_F(ScreenFilesTest, EmptyMissingAndReadOnlyFiles) {
  WriteFile(dir / "EMPTY.ANS", "");
  WriteFile(dir / "LOCKED.ANS", "\x1B[0m");
  fs::permissions(dir / "LOCKED.ANS", fs::perms::owner_write, fs::perm_options::remove);
  struct Case {
    const char* name;
    const char* onDisk;
    std::string content;
  };
  // A missing file counts as an empty one: fileget returns no bytes and leaves a file of length 0
  // on the disk, under the upper-case name.
  const Case cases[] = {
      {"empty.ans", "EMPTY.ANS", ""},
      {"missing.ans", "MISSING.ANS", ""},
      {"locked.ans", "LOCKED.ANS", "\x1B[0m"},
  };
  OpenConsoleChannel(d);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.consoleBytes.clear();
    ConsolePrintLine(d, fileget(d, c.name));
    EXPECT_EQ(m.consoleBytes, c.content + "\r\n");
    ASSERT_TRUE(FileExists(dir / c.onDisk));
    EXPECT_EQ(fs::file_size(dir / c.onDisk), c.content.size());
    EXPECT_EQ(sys.channels.size(), 1u);  // only the console
  }
}

TEST_F(ScreenFilesTest, EveryByteReachesTheConsoleUnchanged) {
  static constexpr char RAW[] = "\x1B[31m\0A\x1A after the end mark \xFF\x1A";
  // The length is given because the art holds a 0 byte, where a plain C string would end; the 1
  // taken off is the literal's own terminator.
  const std::string content(RAW, sizeof RAW - 1);
  WriteFile(dir / "ART.ANS", content);
  OpenConsoleChannel(d);
  ConsolePrintLine(d, fileget(d, "art.ans"));
  EXPECT_EQ(m.consoleBytes, content + "\r\n");
}

TEST_F(ScreenFilesTest, TheConsoleTakesTheNextFreeChannel) {
  // Takes channel 1, so that the console has to settle for 2 and printing must follow the recorded
  // number.
  services::OpenChannel(sys, "NULL:", 1, services::ChannelMode::Output, NO_LOCATION);
  OpenConsoleChannel(d);
  EXPECT_EQ(d.consoleChannel, 2);
  ConsolePrintLine(d, "x");
  EXPECT_EQ(m.consoleBytes, "x\r\n");
}

TEST_F(ScreenFilesTest, TheFixedFormPath) {
  const char* const FIXED_PATH = "c:\\tvk\\app2an.ans";
  std::optional<services::Failure> failure;
  try {
    // Unlike a missing file, a missing folder is not made up for: the call fails and leaves no
    // channel open.
    fileget(d, FIXED_PATH);
  } catch (const services::Failure& f) {
    failure = f;
  }
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->number, 76);
  // The location is two 16-bit halves, the upper one 1 here: 65557, for example, is 65536 + 21.
  EXPECT_EQ(failure->location >> 16, 1u);
  EXPECT_NE(failure->location & 0xFFFF, 0u);
  EXPECT_TRUE(sys.channels.empty());

  fs::create_directory(dir / "tvk");
  EXPECT_EQ(fileget(d, FIXED_PATH), "");
  ASSERT_TRUE(FileExists(dir / "tvk/APP2AN.ANS"));
  EXPECT_EQ(fs::file_size(dir / "tvk/APP2AN.ANS"), 0u);
}

// What the host tells: a path for every name, or none for one it cannot place.
class FakeNames final : public services::HostNames {
 public:
  // An empty path stands for a name the host can't place; the sentence then shows the DOS name as
  // it is.
  std::string HostPath(const services::Text& dosName) override {
    return dosName == "C:\\NOWHERE.ANS" ? "" : "./" + dosName;
  }
  std::string SignalName(int) override { return "SIGTERM"; }
};

TEST_F(ScreenFilesTest, EachBlankScreenIsNamedOnceAsMissingOrAsEmpty) {
  WriteFile(dir / "APP2AN.ANS", "");  // there, though empty: not missing, but blank
  WriteFile(dir / "MENU.ANS", "art");
  for (int pass = 0; pass < 2; ++pass) {
    static_cast<void>(fileget(d, "appansi.ans"));  // made empty by the first pass
    static_cast<void>(fileget(d, "app2an.ans"));
    static_cast<void>(fileget(d, "menu.ans"));
  }
  // The second pass finds APPANSI.ANS present but empty, yet it must stay listed once, as created,
  // and not move to the drawn list. MENU.ANS has content and belongs in neither.
  EXPECT_EQ(sys.createdEmpty, std::vector<services::Text>{"APPANSI.ANS"});
  EXPECT_EQ(sys.drawnEmpty, std::vector<services::Text>{"APP2AN.ANS"});
}

TEST(ExplainMissingScreens, NamesEachFileAndTheSampleScreens) {
  struct Case {
    std::vector<services::Text> created;
    std::vector<services::Text> empty;
    const char* line;
  };
  const Case cases[] = {
      {{}, {}, ""},
      {{"APPANSI.ANS"},
       {},
       "the screen file ./APPANSI.ANS was missing and is now empty; the sample screens are in "
       "/s"},
      {{"APPANSI.ANS", "C:\\NOWHERE.ANS", "APP2AN.ANS"},
       {},
       "the screen files ./APPANSI.ANS, C:\\NOWHERE.ANS and ./APP2AN.ANS were missing and are "
       "now empty; the sample screens are in /s"},
      {{}, {"APPANSI.ANS"}, "the screen file ./APPANSI.ANS is empty; the sample screens are in /s"},
      {{"APP2AN.ANS"},
       {"APPANSI.ANS", "C:\\TVK\\APP2AN.ANS"},
       "the screen file ./APP2AN.ANS was missing and is now empty, and ./APPANSI.ANS and "
       "./C:\\TVK\\APP2AN.ANS are empty; the sample screens are in /s"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ScriptedMachine m(dir.Path());
    services::System sys(m);
    sys.createdEmpty = c.created;
    sys.drawnEmpty = c.empty;
    FakeNames names;
    // With both lists empty there is no sentence to give, and value_or lets that case sit in the
    // table as "".
    EXPECT_EQ(ExplainMissingScreens(sys, names, "/s").value_or(""), c.line);
  }
}

}  // namespace
}  // namespace grivelholm::dialogue
