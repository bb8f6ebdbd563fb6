/*
 * Drives the numbered channels of a System from opening to closing, and checks what reaches the
 * disk or device and which error number a refused call gives. OpenChannel adds a record to
 * sys.channels, printing and reading find it by number, and CloseChannel takes it out again; an
 * open that fails must leave no record. The drive is a temporary directory, so results are read
 * back through the host's file system. Errors arrive as exceptions, which FailureOf turns into
 * values. Tests that need a file-size limit or failing system calls do their work in a child
 * process, whose exit status carries the error number.
 */
#include "services/file_channels.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/failure.h"
#include "services/screen_keyboard.h"
#include "support/scripted_machine.h"
#include "support/syscall_faults.h"

namespace grivelholm::services {
namespace {

namespace fs = std::filesystem;
using testing::FileExists;
using testing::ReadFile;
using testing::ScriptedMachine;
using testing::TempDir;
using testing::WriteFile;

// Runs the body and hands back the Failure it threw, or nullopt when it ran to its end. Exceptions
// of other types pass through and fail the test.
std::optional<Failure> FailureOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const Failure& failure) {
    return failure;
  }
  return std::nullopt;
}

// Takes away the write bits and leaves the others as they are, so the file can still be read and
// its content compared afterwards.
void MakeReadOnly(const std::string& path) {
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

// A directory iterator gives names in no fixed order, so a caller that expects more than one has
// to sort them.
std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

class FileChannelsTest : public ::testing::Test {
 protected:
  FileChannelsTest() : m(dir.Path()), sys(m) {
    StartScreenKeyboard(sys);
    m.ansiDriverInstalled = false;
  }
  // Searches by channel number, because a record's place in the list need not match it. The tests
  // ask anew each time instead of keeping the pointer, which opening or closing a channel could
  // leave dangling.
  Channel* Record(std::int16_t number) {
    for (Channel& c : sys.channels) {
      if (c.number == number) return &c;
    }
    return nullptr;
  }
  TempDir dir;
  ScriptedMachine m;
  System sys;
};

// With 1 and 3 open the answer is 2, with all three open it is 4, and closing 1 makes it 1 again
// although higher numbers are in use. Asking reserves nothing; a number is taken when a channel is
// opened on it.
TEST_F(FileChannelsTest, NextFreeChannelTakesTheLowestGap) {
  EXPECT_EQ(NextFreeChannel(sys), 1);
  OpenChannel(sys, "NULL:", 1, ChannelMode::Output, NO_LOCATION);
  OpenChannel(sys, "NULL:", 3, ChannelMode::Output, NO_LOCATION);
  EXPECT_EQ(NextFreeChannel(sys), 2);
  OpenChannel(sys, "NULL:", 2, ChannelMode::Output, NO_LOCATION);
  EXPECT_EQ(NextFreeChannel(sys), 4);
  CloseChannel(sys, 1, NO_LOCATION);
  EXPECT_EQ(NextFreeChannel(sys), 1);
}

TEST_F(FileChannelsTest, OutputModeEmptiesOrCreatesTheFileInCapitals) {
  // The old content is far longer than the new line, so bytes left over from it would show in the
  // final comparison.
  WriteFile(dir / "OLD.TXT", std::string(500, 'x'));
  struct Case {
    const char* name;
    const char* onDisk;
  };
  for (Case c : {Case{"old.txt", "OLD.TXT"}, Case{"dead.txt", "DEAD.TXT"}}) {
    SCOPED_TRACE(c.name);
    OpenChannel(sys, c.name, 1, ChannelMode::Output, NO_LOCATION);
    EXPECT_EQ(Record(1)->kind, ChannelKind::DiskFile);
    ASSERT_TRUE(FileExists(dir / c.onDisk));
    // Looked at before anything is printed: the opening itself has to empty the file, not the
    // first write.
    EXPECT_EQ(fs::file_size(dir / c.onDisk), 0u);
    ChannelPrint(sys, 1, "answer", NO_LOCATION);
    ChannelEndLine(sys, 1, NO_LOCATION);
    CloseChannel(sys, 1, NO_LOCATION);
    EXPECT_EQ(ReadFile(dir / c.onDisk), "answer\r\n");
  }
  std::vector<std::string> names = Entries(dir.Path());
  std::sort(names.begin(), names.end());
  // Comparing the whole listing also rules out a second file under the name in small letters.
  EXPECT_EQ(names, (std::vector<std::string>{"DEAD.TXT", "OLD.TXT"}));
}

TEST_F(FileChannelsTest, OutputModeOnAReadOnlyFileFailsAndLeavesItAlone) {
  WriteFile(dir / "DEAD.TXT", "kept");
  MakeReadOnly(dir / "DEAD.TXT");
  std::optional<Failure> failure =
      FailureOf([&] { OpenChannel(sys, "dead.txt", 1, ChannelMode::Output, NO_LOCATION); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->number, 75);
  // The refusal has to come before the file is emptied, or the old text would be gone although the
  // open failed.
  EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), "kept");
  EXPECT_TRUE(sys.channels.empty());
  EXPECT_EQ(NextFreeChannel(sys), 1);
}

// A second copy of the program that opens the answer file while the first fills it in fails
// with the sharing violation's number, and the first copy's lines stay whole.
TEST_F(FileChannelsTest, OutputModeOnAFileAnotherCopyWritesIs70) {
  // A second machine on the same directory plays the other copy of the program; the two systems
  // share nothing but the files.
  ScriptedMachine otherMachine(dir.Path());
  System other(otherMachine);
  StartScreenKeyboard(other);
  OpenChannel(sys, "dead.txt", 1, ChannelMode::Output, NO_LOCATION);
  ChannelPrint(sys, 1, "first copy", NO_LOCATION);
  ChannelEndLine(sys, 1, NO_LOCATION);
  std::optional<Failure> failure =
      FailureOf([&] { OpenChannel(other, "dead.txt", 1, ChannelMode::Output, NO_LOCATION); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->number, 70);
  EXPECT_TRUE(other.channels.empty());
  // The first channel must go on working after the refused open. Had that open emptied the file,
  // "first copy" would be missing below.
  ChannelPrint(sys, 1, "more", NO_LOCATION);
  ChannelEndLine(sys, 1, NO_LOCATION);
  CloseChannel(sys, 1, NO_LOCATION);
  EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), "first copy\r\nmore\r\n");
  // Screen files are read by any number of copies at once.
  WriteFile(dir / "APPANSI.ANS", "menu");
  // Both channels stay open at the same time, which is what shows that reading does not shut out
  // another reader.
  OpenChannel(sys, "appansi.ans", 1, ChannelMode::Binary, NO_LOCATION);
  OpenChannel(other, "appansi.ans", 1, ChannelMode::Binary, NO_LOCATION);
}

// A link is refused as a read-only file is, and whatever it leads to stays as it was; a
// screen file may be read through one.
TEST_F(FileChannelsTest, NoChannelWritesOrMakesAFileThroughALink) {
  TempDir outside;
  WriteFile(outside / "victim", "not yours");
  // One link leads to an existing file, to be refused for writing. The next leads to nothing, so
  // that making the file through it would leave a new one outside. The last leads to an existing
  // file that is read.
  fs::create_symlink(outside / "victim", dir / "DEAD.TXT");
  fs::create_symlink(outside / "nothing", dir / "APPANSI.ANS");
  fs::create_symlink(outside / "victim", dir / "APP2AN.ANS");
  // Binary mode is in the list because it creates a missing file: following the link that leads to
  // nothing would make its target.
  for (const auto& [name, mode] :
       {std::pair{"dead.txt", ChannelMode::Output}, std::pair{"appansi.ans", ChannelMode::Output},
        std::pair{"appansi.ans", ChannelMode::Binary}}) {
    SCOPED_TRACE(name);
    std::optional<Failure> failure =
        FailureOf([&] { OpenChannel(sys, name, 1, mode, NO_LOCATION); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->number, 75);
  }
  EXPECT_EQ(ReadFile(outside / "victim"), "not yours");
  EXPECT_FALSE(fs::exists(outside / "nothing"));
  OpenChannel(sys, "app2an.ans", 1, ChannelMode::Binary, NO_LOCATION);
  // ReadBytes fills the text it is given to that text's length, so the text is first made as long
  // as the file, 9 bytes here.
  Text text =
      MakeSpaces(static_cast<std::uint16_t>(ChannelLength(sys, 1, NO_LOCATION)), NO_LOCATION);
  ReadBytes(sys, 1, text, NO_LOCATION);
  EXPECT_EQ(text, "not yours");
}

// Under umask 0222 the file a channel has just made is still written.
TEST_F(FileChannelsTest, AFileJustMadeIsWrittenWhateverTheUmask) {
  // This mask takes the write bits from new files, so opening a file again for writing after
  // making it could be refused. The mask belongs to the whole process; FailureOf catches a Failure
  // in the body, so that the old mask is put back before anything is checked.
  const mode_t saved = umask(0222);
  std::optional<Failure> failure = FailureOf([&] {
    OpenChannel(sys, "appansi.ans", 1, ChannelMode::Binary, NO_LOCATION);
    OpenChannel(sys, "dead.txt", 2, ChannelMode::Output, NO_LOCATION);
    ChannelPrint(sys, 2, "answer", NO_LOCATION);
    ChannelEndLine(sys, 2, NO_LOCATION);
  });
  umask(saved);
  EXPECT_FALSE(failure) << failure->number;
  // Closes whatever was opened, also when the body above stopped halfway.
  CloseAllChannels(sys);
  EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), "answer\r\n");
}

TEST_F(FileChannelsTest, BinaryModeCreatesAMissingFileAndReadsAReadOnlyOne) {
  WriteFile(dir / "LOCKED.ANS", "art!");
  MakeReadOnly(dir / "LOCKED.ANS");
  struct Case {
    const char* name;
    const char* onDisk;
    std::string content;
  };
  for (const Case& c : {Case{"new.ans", "NEW.ANS", ""}, Case{"locked.ans", "LOCKED.ANS", "art!"}}) {
    SCOPED_TRACE(c.name);
    OpenChannel(sys, c.name, 1, ChannelMode::Binary, NO_LOCATION);
    ASSERT_TRUE(FileExists(dir / c.onDisk));
    EXPECT_EQ(ChannelLength(sys, 1, NO_LOCATION), static_cast<std::int32_t>(c.content.size()));
    Text bytes(c.content.size(), ' ');
    ReadBytes(sys, 1, bytes, NO_LOCATION);
    EXPECT_EQ(bytes, c.content);
    // Reading exactly as many bytes as there are does not count as passing the end. The same holds
    // for asking for no bytes from the new, empty file.
    EXPECT_FALSE(Record(1)->endOfFile);
    CloseChannel(sys, 1, NO_LOCATION);
    EXPECT_EQ(ReadFile(dir / c.onDisk), c.content);
  }
}

TEST_F(FileChannelsTest, OpenFailuresLeaveTheNumberFree) {
  fs::create_directory(dir / "ART");
  // Keeps number 1 in use throughout, which gives the case on channel 1 its 55. It also makes 2
  // the expected free number after each failure.
  OpenChannel(sys, "NULL:", 1, ChannelMode::Output, NO_LOCATION);
  struct Case {
    const char* name;
    std::int16_t channel;
    ChannelMode mode;
    int number;
  };
  // For names with a device in front, the mode decides too: CONS: opens for output but gives 54 in
  // binary mode, while KYBD: gives 54 for output. The name art stands for the directory made
  // above, hence 75 in both modes.
  const Case cases[] = {
      {"", 2, ChannelMode::Output, 64},
      {"*.ans", 2, ChannelMode::Binary, 64},
      {"app?an.ans", 2, ChannelMode::Output, 64},
      {"dead.txt", 1, ChannelMode::Output, 55},
      {"CONS:", 2, ChannelMode::Binary, 54},
      {"NULL:", 2, ChannelMode::Binary, 54},
      {"scrn:", 2, ChannelMode::Binary, 54},
      {"LPT1:", 2, ChannelMode::Binary, 54},
      {"KYBD:", 2, ChannelMode::Output, 54},
      {"COM1:", 2, ChannelMode::Output, 244},
      {"com4:", 2, ChannelMode::Output, 244},
      {"q:\\dead.txt", 2, ChannelMode::Output, 68},
      {"nodir\\app2an.ans", 2, ChannelMode::Binary, 76},
      {"art", 2, ChannelMode::Output, 75},
      {"art", 2, ChannelMode::Binary, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Failure> failure =
        FailureOf([&] { OpenChannel(sys, c.name, c.channel, c.mode, NO_LOCATION); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->number, c.number);
    ASSERT_EQ(sys.channels.size(), 1u);
    EXPECT_EQ(NextFreeChannel(sys), 2);
  }
  // No refused open may leave a file behind, not even the one for dead.txt on a number already in
  // use.
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"ART"});
}

TEST_F(FileChannelsTest, TheFirstFiveBytesNameTheDevice) {
  struct Case {
    const char* name;
    ChannelKind kind;
  };
  // Capitals and small letters count alike, and what follows the colon is ignored:
  // CONS:whatever.txt opens the console and makes no file, as the empty directory at the end
  // confirms.
  for (Case c :
       {Case{"cons:", ChannelKind::Console}, Case{"CONS:whatever.txt", ChannelKind::Console},
        Case{"Null:", ChannelKind::NullDevice}, Case{"SCRN:", ChannelKind::Screen},
        Case{"lpt3:", ChannelKind::Printer}}) {
    SCOPED_TRACE(c.name);
    OpenChannel(sys, c.name, 1, ChannelMode::Output, NO_LOCATION);
    EXPECT_EQ(Record(1)->kind, c.kind);
    CloseChannel(sys, 1, NO_LOCATION);
  }
  EXPECT_TRUE(Entries(dir.Path()).empty());
}

TEST_F(FileChannelsTest, WhatEachDeviceDoesWithTextAndLineEnds) {
  // The length is given because the text holds a zero byte, at which the constructor would
  // otherwise stop. An escape sequence and 0xFF are in it to show that bytes pass unchanged.
  const std::string text("\x1B[1mA\0\xFF", 7);
  struct Case {
    const char* name;
    std::string console;  // what DOS character output received
    std::string row1;     // the start of the screen's first row
    int rowAfter;
  };
  // CONS: sends the bytes and the line end to DOS output and leaves the screen alone, while NULL:
  // drops them. SCRN: shows all seven bytes as characters, the escape sequence included, and moves
  // on to row 2.
  const Case cases[] = {
      {"CONS:", text + "\r\n", "", 1},
      {"NULL:", "", "", 1},
      {"SCRN:", "", text, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.consoleBytes.clear();
    ClearScreen(sys);
    OpenChannel(sys, c.name, 1, ChannelMode::Output, NO_LOCATION);
    ChannelPrint(sys, 1, text, NO_LOCATION);
    ChannelEndLine(sys, 1, NO_LOCATION);
    EXPECT_EQ(m.consoleBytes, c.console);
    EXPECT_EQ(m.Row(1).substr(0, c.row1.size()), c.row1);
    // The rest of the row must be blank, 80 - 7 = 73 cells for SCRN: and the whole row for the
    // other two.
    EXPECT_EQ(m.Row(1).substr(c.row1.size()), std::string(80 - c.row1.size(), ' '));
    EXPECT_EQ(sys.screen.row, c.rowAfter);
    // The line end sets the channel's own column back to 0 on each of these devices, even where
    // nothing is shown.
    EXPECT_EQ(Record(1)->column, 0u);
    CloseChannel(sys, 1, NO_LOCATION);
  }
}

TEST_F(FileChannelsTest, EmptyTextThenLineEndWritesExactlyCarriageReturnLineFeed) {
  OpenChannel(sys, "dead.txt", 1, ChannelMode::Output, NO_LOCATION);
  OpenChannel(sys, "CONS:", 2, ChannelMode::Output, NO_LOCATION);
  // The types are spelled out because ChannelPrint takes its channel as a std::int16_t, and plain
  // literals would make a list of int.
  for (const std::int16_t channel : {std::int16_t{1}, std::int16_t{2}}) {
    ChannelPrint(sys, channel, "", NO_LOCATION);
    ChannelEndLine(sys, channel, NO_LOCATION);
  }
  CloseChannel(sys, 1, NO_LOCATION);
  EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), "\r\n");
  EXPECT_EQ(m.consoleBytes, "\r\n");
}

TEST_F(FileChannelsTest, WritingFailuresByChannel) {
  // Opening a printer works; the 244 comes with the first print or line end. Channel 9, used in
  // the table below, is not opened at all.
  OpenChannel(sys, "LPT2:", 1, ChannelMode::Output, NO_LOCATION);
  WriteFile(dir / "ART.ANS", "x");
  OpenChannel(sys, "art.ans", 2, ChannelMode::Binary, NO_LOCATION);
  OpenChannel(sys, "dead.txt", 3, ChannelMode::Output, NO_LOCATION);
  struct Case {
    const char* what;
    std::function<void()> call;
    int number;
  };
  const Case cases[] = {
      {"print to a printer", [&] { ChannelPrint(sys, 1, "page", NO_LOCATION); }, 244},
      {"line end to a printer", [&] { ChannelEndLine(sys, 1, NO_LOCATION); }, 244},
      {"print to a binary channel", [&] { ChannelPrint(sys, 2, "x", NO_LOCATION); }, 54},
      {"line end to a binary channel", [&] { ChannelEndLine(sys, 2, NO_LOCATION); }, 54},
      {"read from an output channel",
       [&] {
         // ReadBytes writes into the text it is given, so each reading case needs a variable of
         // its own, even though no byte should arrive.
         Text t(1, ' ');
         ReadBytes(sys, 3, t, NO_LOCATION);
       },
       54},
      {"print to a closed channel", [&] { ChannelPrint(sys, 9, "x", NO_LOCATION); }, 52},
      {"line end to a closed channel", [&] { ChannelEndLine(sys, 9, NO_LOCATION); }, 52},
      {"length of a closed channel", [&] { ChannelLength(sys, 9, NO_LOCATION); }, 52},
      {"read from a closed channel",
       [&] {
         Text t(1, ' ');
         ReadBytes(sys, 9, t, NO_LOCATION);
       },
       52},
      {"too many spaces", [&] { MakeSpaces(32751, NO_LOCATION); }, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<Failure> failure = FailureOf(c.call);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->number, c.number);
  }
  // 32,750 is the longest text allowed and 32,751, tried in the table above, the first length
  // refused. Zero gives an empty text and is no error.
  EXPECT_EQ(MakeSpaces(32750, NO_LOCATION), std::string(32750, ' '));
  EXPECT_EQ(MakeSpaces(0, NO_LOCATION), "");
}

TEST_F(FileChannelsTest, AFailureNamesTheLocationOfTheCall) {
  // Two different locations, one in each part, show that a failure carries what its caller passed
  // in. The second comes to 65536 + 21 = 65557.
  constexpr FailureLocation PRINTING{MAIN_PART, 77};
  constexpr FailureLocation OPENING{SCREEN_FILE_PART, 21};
  std::optional<Failure> notOpen = FailureOf([&] { ChannelPrint(sys, 4, "x", PRINTING); });
  auto noPath = FailureOf([&] { OpenChannel(sys, "no\\x", 1, ChannelMode::Binary, OPENING); });
  ASSERT_TRUE(notOpen && noPath);
  EXPECT_EQ(notOpen->number, 52);
  EXPECT_EQ(notOpen->location, 77u);
  EXPECT_EQ(noPath->number, 76);
  EXPECT_EQ(noPath->location, 65557u);
}

TEST_F(FileChannelsTest, ReadBytesPastTheEndFillsWithZeroAndSetsTheFlag) {
  // The second byte, 0x1A, is the old DOS end-of-file mark. In binary mode it has to be read as
  // data and must not stop the reading.
  WriteFile(dir / "FOUR.BIN", "\x01\x1A\xFF\x20");
  OpenChannel(sys, "four.bin", 1, ChannelMode::Binary, NO_LOCATION);
  Text bytes = MakeSpaces(10, NO_LOCATION);
  ReadBytes(sys, 1, bytes, NO_LOCATION);
  // Four bytes come from the file and the other six of the ten spaces are overwritten with zeros,
  // so no blank survives that could pass for file content.
  EXPECT_EQ(bytes, std::string("\x01\x1A\xFF\x20\0\0\0\0\0\0", 10));
  EXPECT_TRUE(Record(1)->endOfFile);
  // The position counts the bytes really read, 4, and not the 10 asked for.
  EXPECT_EQ(Record(1)->position, 4u);
}

TEST_F(FileChannelsTest, ChannelLengthKeepsThePosition) {
  WriteFile(dir / "SIX.TXT", "abcdef");
  OpenChannel(sys, "six.txt", 1, ChannelMode::Binary, NO_LOCATION);
  OpenChannel(sys, "CONS:", 2, ChannelMode::Output, NO_LOCATION);
  Text first(2, ' ');
  ReadBytes(sys, 1, first, NO_LOCATION);
  // Asked between two reads on purpose: if finding the length moved the position, the second read
  // would not go on at "c". A channel that is no disk file has length 0.
  EXPECT_EQ(ChannelLength(sys, 1, NO_LOCATION), 6);
  EXPECT_EQ(ChannelLength(sys, 2, NO_LOCATION), 0);
  Text rest(4, ' ');
  ReadBytes(sys, 1, rest, NO_LOCATION);
  EXPECT_EQ(first + rest, "abcdef");
  EXPECT_FALSE(Record(1)->endOfFile);
}

TEST_F(FileChannelsTest, ClosingAnUnopenedNumberDoesNothing) {
  OpenChannel(sys, "NULL:", 2, ChannelMode::Output, NO_LOCATION);
  CloseChannel(sys, 1, NO_LOCATION);
  CloseChannel(sys, 3, NO_LOCATION);
  ASSERT_EQ(sys.channels.size(), 1u);
  EXPECT_EQ(sys.channels.front().number, 2);
}

TEST_F(FileChannelsTest, ClosingAllKeepsWhatWasWritten) {
  OpenChannel(sys, "CONS:", 1, ChannelMode::Output, NO_LOCATION);
  OpenChannel(sys, "dead.txt", 2, ChannelMode::Output, NO_LOCATION);
  OpenChannel(sys, "art.ans", 3, ChannelMode::Binary, NO_LOCATION);
  ChannelPrint(sys, 2, "one", NO_LOCATION);
  ChannelEndLine(sys, 2, NO_LOCATION);
  ChannelPrint(sys, 2, "two", NO_LOCATION);
  CloseAllChannels(sys);
  EXPECT_TRUE(sys.channels.empty());
  // Closing adds nothing: the second answer was printed without a line end and stays so.
  EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), "one\r\ntwo");
  EXPECT_EQ(NextFreeChannel(sys), 1);
}

// Writes a line, then more than a 10-byte file-size limit leaves room for; ends the process
// with the failure's number.
[[noreturn]] void WritePastALimitAndExit(const std::string& driveRoot) {
  ScriptedMachine m(driveRoot);
  System sys(m);
  int number = 0;
  try {
    OpenChannel(sys, "dead.txt", 1, ChannelMode::Output, NO_LOCATION);
    ChannelPrint(sys, 1, "12345", NO_LOCATION);
    ChannelEndLine(sys, 1, NO_LOCATION);
    // Going over the file-size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // it lets the write come back with a short count or an error.
    std::signal(SIGXFSZ, SIG_IGN);
    // The first line takes 7 bytes, so 3 of the 10 are left for the 8 printed next. The limit is
    // set after that line, which must reach the file untouched.
    const rlimit limit{10, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
    ChannelPrint(sys, 1, "abcdefgh", NO_LOCATION);
  } catch (const Failure& failure) {
    number = failure.number;
  }
  // Ends the child at once, without destructors or exit handlers, which would otherwise run on its
  // copy of the parent's state. A number still 0 here means that nothing failed, and the parent's
  // expectation of 61 then fails.
  _exit(number);
}

// A short write needs a real limit on the file size, so it runs in a child process.
TEST(FileChannelsDeathTest, AShortWriteIsADiskFullAndKeepsTheEarlierBytes) {
  TempDir dir;
  EXPECT_EXIT(WritePastALimitAndExit(dir.Path()), ::testing::ExitedWithCode(61), "");
  const std::string written = ReadFile(dir / "DEAD.TXT");
  EXPECT_EQ(written.substr(0, 7), "12345\r\n");
  // How many of the 3 bytes that still fit are kept is left open; the file just may not pass the
  // limit.
  EXPECT_LE(written.size(), 10u);
}

// Fills a line of an answer file left by an earlier run while the disk says `error` to
// `call`; ends the process with the failure's number.
[[noreturn]] void WriteALineWhileTheDiskSaysAndExit(const std::string& driveRoot, long call,
                                                    int error) {
  // The old text makes sure that a file being reused is tested: after the run the new line alone
  // must be in it.
  WriteFile(fs::path(driveRoot) / "DEAD.TXT", "an old run's answers\r\n");
  ScriptedMachine m(driveRoot);
  System sys(m);
  int number = 0;
  try {
    OpenChannel(sys, "dead.txt", 1, ChannelMode::Output, NO_LOCATION);
    const testing::SyscallFault fault[] = {{call, error}};
    // The fault is planted after the open, so that opening meets a working disk. Exit status 100
    // is none of the expected numbers, so a fault that could not be planted fails the test instead
    // of passing for a result.
    if (!testing::SyscallFaults(fault).Plant()) _exit(100);
    ChannelPrint(sys, 1, "Nightfall", NO_LOCATION);
    ChannelEndLine(sys, 1, NO_LOCATION);
    CloseChannel(sys, 1, NO_LOCATION);
  } catch (const Failure& failure) {
    number = failure.number;
  }
  _exit(number);
}

// Room that runs out only when the line reaches the disk is a full disk, as a short write
// is, whether the commit after the line or the close finds it; a failing disk is its own.
TEST(FileChannelsDeathTest, ADiskFoundFullWhenTheLineReachesItIs61) {
  struct Case {
    const char* what;
    long call;
    int error;
    int number;
  };
  // Both ENOSPC and EDQUOT mean that there is no room and give 61, at the commit or at the close;
  // EIO is a failing device and gives 57.
  const Case cases[] = {
      {"no room at the commit", SYS_fdatasync, ENOSPC, 61},
      {"over the quota at the commit", SYS_fdatasync, EDQUOT, 61},
      {"over the quota at the close", SYS_close, EDQUOT, 61},
      {"the disk failed at the commit", SYS_fdatasync, EIO, 57},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    EXPECT_EXIT(WriteALineWhileTheDiskSaysAndExit(dir.Path(), c.call, c.error),
                ::testing::ExitedWithCode(c.number), "");
    // The planted errors hit the commit or the close and not the write itself, so the line is in
    // the file although the call reported a failure.
    EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), "Nightfall\r\n");
  }
}

}  // namespace
}  // namespace grivelholm::services
