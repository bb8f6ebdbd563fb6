#include "platform/host/dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "support/scripted_machine.h"

namespace grivelholm::platform::host {
namespace {

namespace fs = std::filesystem;
using testing::FileExists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct ResolveCase {
  const char* dosPath;
  bool forCreate;
  const char* host;  // relative to the drive's root; nullptr when resolution fails
  std::uint16_t error;
};

// A drive with a current directory below its root:
//   readme.txt  plain  TVK/app2an.ans  Art/Menu.Ans  Art/Sub/   (current: Art)
class DriveC : public ::testing::Test {
 protected:
  DriveC() : root(fs::canonical(dir.Path()).string()), files(root, root + "/Art") {}

  static std::string MakeLayout(const TempDir& at) {
    fs::create_directories(at / "Art/Sub");
    fs::create_directories(at / "TVK");
    WriteFile(at / "readme.txt", "readme");
    WriteFile(at / "plain", "plain");
    WriteFile(at / "TVK/app2an.ans", "form");
    WriteFile(at / "Art/Menu.Ans", "menu");
    return at.Path();
  }

  std::string Host(const std::string& relative) const {
    return relative.empty() ? root : root + "/" + relative;
  }

  void ExpectResolutions(std::span<const ResolveCase> cases) {
    for (const ResolveCase& c : cases) {
      SCOPED_TRACE(c.dosPath);
      std::string host;
      std::uint16_t error = 0;
      const bool resolved = files.Resolve(c.dosPath, c.forCreate, host, error);
      if (c.host != nullptr) {
        EXPECT_TRUE(resolved) << "error " << error;
        EXPECT_EQ(host, Host(c.host));
      } else {
        EXPECT_FALSE(resolved) << host;
        EXPECT_EQ(error, c.error);
      }
    }
  }

  std::uint16_t OpenOrFail(const std::string& name, DosAccess access) {
    std::uint16_t handle = 0;
    const DosStatus status = files.Open(
        name, access, access == DosAccess::Read ? FileUse::Read : FileUse::Write, handle);
    EXPECT_FALSE(status.Failed()) << name << " failed with " << status.ax;
    return handle;
  }

  TempDir dir;
  std::string layout = MakeLayout(dir);
  std::string root;
  DosFiles files;
};

TEST_F(DriveC, ResolvesDosNames) {
  const ResolveCase cases[] = {
      {"menu.ans", false, "Art/Menu.Ans", 0},
      {"MENU.ANS", false, "Art/Menu.Ans", 0},
      {"c:menu.ans", false, "Art/Menu.Ans", 0},
      {"C:\\readme.txt", false, "readme.txt", 0},
      {"c:/README.TXT", false, "readme.txt", 0},
      {"\\tvk\\APP2AN.ANS", false, "TVK/app2an.ans", 0},
      {"/TVK/app2an.ans", false, "TVK/app2an.ans", 0},
      {"c:\\art\\\\menu.ans", false, "Art/Menu.Ans", 0},
      {"..\\readme.txt", false, "readme.txt", 0},
      {"..\\..\\..\\readme.txt", false, "readme.txt", 0},
      {"c:\\..\\..\\TVK\\..\\..\\readme.txt", false, "readme.txt", 0},
      {".\\sub\\..\\Menu.ans", false, "Art/Menu.Ans", 0},
      {"SUB", false, "Art/Sub", 0},
      {"\\", false, "", 0},
      {"..", false, "", 0},
      {"c:", false, "Art", 0},
      {"d:\\readme.txt", false, nullptr, dos_error::INVALID_DRIVE},
      {"A:menu.ans", false, nullptr, dos_error::INVALID_DRIVE},
      {"z:", true, nullptr, dos_error::INVALID_DRIVE},
      {"nodir\\menu.ans", false, nullptr, dos_error::PATH_NOT_FOUND},
      {"c:\\nodir\\x.txt", true, nullptr, dos_error::PATH_NOT_FOUND},
      {"\\plain\\x", false, nullptr, dos_error::PATH_NOT_FOUND},
      {"missing.txt", false, nullptr, dos_error::FILE_NOT_FOUND},
      {"\\tvk\\missing.txt", false, nullptr, dos_error::FILE_NOT_FOUND},
      {"missing.txt", true, "Art/MISSING.TXT", 0},
      {"c:\\tvk\\new.Txt", true, "TVK/NEW.TXT", 0},
      {"menu.ans", true, "Art/Menu.Ans", 0},
  };
  ExpectResolutions(cases);
}

// The path a failure names for the user: the file as it is on disk, or where it would be.
// The test's own directory is outside the drive, so the paths are absolute.
TEST_F(DriveC, PathForTheUserNamesTheFileOrWhereItWouldBe) {
  struct Case {
    const char* dosPath;
    std::string host;
  };
  const Case cases[] = {
      {"MENU.ANS", Host("Art/Menu.Ans")},
      {"C:\\TVK\\APP2AN.ANS", Host("TVK/app2an.ans")},
      {"DEAD.TXT", Host("Art/DEAD.TXT")},                // not there yet: as it would be made
      {"C:\\NOPE\\X.TXT", Host("NOPE/X.TXT")},           // a missing folder, spelled as given
      {"..\\NOPE\\..\\README.TXT", Host("readme.txt")},  // through a missing folder
      {"D:MENU.ANS", ""},                                // no such drive: no host path
  };
  for (const Case& c : cases) EXPECT_EQ(files.PathForUser(c.dosPath), c.host) << c.dosPath;
}

TEST_F(DriveC, NameEndsAtAZeroByteAsInDos) {
  std::string host;
  std::uint16_t error = 0;
  ASSERT_TRUE(files.Resolve(std::string("menu.ans\0junk", 13), false, host, error));
  EXPECT_EQ(host, Host("Art/Menu.Ans"));
}

TEST_F(DriveC, CreatesNewFilesInCapitals) {
  std::uint16_t handle = 0;
  ASSERT_FALSE(files.CreateNew("dead.txt", FileUse::Write, handle).Failed());
  std::uint16_t written = 0;
  ASSERT_FALSE(files.Write(handle, Bytes("answer\r\n"), written).Failed());
  EXPECT_EQ(written, 8);
  ASSERT_FALSE(files.Close(handle).Failed());
  EXPECT_EQ(ReadFile(Host("Art/DEAD.TXT")), "answer\r\n");
  EXPECT_FALSE(FileExists(Host("Art/dead.txt")));
}

TEST_F(DriveC, ReusesAnExistingEntryWhateverItsCase) {
  WriteFile(Host("Art/Dead.Txt"), "old answers");
  std::uint16_t handle = 0;
  EXPECT_EQ(files.CreateNew("DEAD.TXT", FileUse::Write, handle).ax, dos_error::FILE_EXISTS);
  ASSERT_FALSE(files.Open("DEAD.TXT", DosAccess::Write, FileUse::Write, handle).Failed());
  std::uint16_t written = 0;
  ASSERT_FALSE(files.Write(handle, {}, written).Failed());
  ASSERT_FALSE(files.Close(handle).Failed());
  EXPECT_EQ(ReadFile(Host("Art/Dead.Txt")), "");
  EXPECT_FALSE(FileExists(Host("Art/DEAD.TXT")));
}

TEST_F(DriveC, PrefersTheExactSpellingWhenSeveralEntriesMatch) {
  WriteFile(Host("Art/MENU.ANS"), "capitals");
  std::string host;
  std::uint16_t error = 0;
  ASSERT_TRUE(files.Resolve("MENU.ANS", false, host, error));
  EXPECT_EQ(host, Host("Art/MENU.ANS"));
  ASSERT_TRUE(files.Resolve("Menu.Ans", false, host, error));
  EXPECT_EQ(host, Host("Art/Menu.Ans"));
}

// Among spellings of one name: as given, then capitals, then small letters, then the first
// in byte order; the same whatever order the folder lists them in.
TEST_F(DriveC, ChoosesAmongSpellingsByAFixedOrder) {
  WriteFile(Host("Art/menu.ans"), "small");
  WriteFile(Host("Art/mENU.ANS"), "mixed");
  std::string host;
  std::uint16_t error = 0;
  ASSERT_TRUE(files.Resolve("MENU.ANS", false, host, error));
  EXPECT_EQ(host, Host("Art/menu.ans"));
  ASSERT_TRUE(files.Resolve("MeNu.AnS", false, host, error));
  EXPECT_EQ(host, Host("Art/menu.ans"));
  fs::remove(Host("Art/menu.ans"));
  ASSERT_TRUE(files.Resolve("MENU.ANS", false, host, error));
  EXPECT_EQ(host, Host("Art/Menu.Ans"));  // "Menu.Ans" < "mENU.ANS"
}

// A name looked up again and again (the menu's, on every pass) is asked of the disk each
// time: a spelling added or removed between two lookups, even in a folder whose change time
// is an hour back, is what the next lookup finds.
TEST_F(DriveC, ANameLookedUpAgainSeesTheDirectoryAsItIsNow) {
  const std::string art = Host("Art");
  const auto age = [&art] {
    // Long unchanged: its change time an hour back.
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, art.c_str(), times, 0), 0);
  };
  age();
  std::string host;
  std::uint16_t error = 0;
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(files.Resolve("MENU.ANS", false, host, error));
    EXPECT_EQ(host, Host("Art/Menu.Ans"));
  }
  // A spelling that comes first in byte order, added after the directory was read.
  WriteFile(Host("Art/MEnu.ans"), "newer");
  ASSERT_TRUE(files.Resolve("MENU.ANS", false, host, error));
  EXPECT_EQ(host, Host("Art/MEnu.ans"));
  age();
  ASSERT_TRUE(files.Resolve("MENU.ANS", false, host, error));
  ASSERT_EQ(host, Host("Art/MEnu.ans"));
  // And gone again.
  fs::remove(Host("Art/MEnu.ans"));
  ASSERT_TRUE(files.Resolve("MENU.ANS", false, host, error));
  EXPECT_EQ(host, Host("Art/Menu.Ans"));
  fs::remove(Host("Art/Menu.Ans"));
  EXPECT_FALSE(files.Resolve("MENU.ANS", false, host, error));
}

// What the program comes to for the menu's name in `drive`, current folder Art: the file a
// read opens (its name on the disk and its bytes), where a name is resolved and where an
// answer file would be written.
std::string WhatTheNamesMean(DosFiles& drive) {
  std::string seen;
  std::uint16_t handle = 0;
  const DosStatus opened = drive.Open("MENU.ANS", DosAccess::Read, FileUse::Read, handle);
  if (opened.Failed()) {
    seen = "read: error " + std::to_string(opened.ax);
  } else {
    std::uint8_t buffer[64] = {};
    std::uint16_t count = 0;
    EXPECT_FALSE(drive.Read(handle, buffer, count).Failed());
    EXPECT_FALSE(drive.Close(handle).Failed());
    seen = "read: " + fs::path(drive.PathForUser("MENU.ANS")).filename().string() + " " +
           std::string(reinterpret_cast<const char*>(buffer), count);
  }
  for (const char* name : {"menu.ans", "DEAD.TXT"}) {
    std::string host;
    std::uint16_t error = 0;
    seen += std::string("; ") + name + ": ";
    seen += drive.Resolve(name, true, host, error) ? fs::path(host).filename().string()
                                                   : "error " + std::to_string(error);
  }
  return seen;
}

// A spelling that only a reading of the folder finds (Menu.Ans, for MENU.ANS) is asked of the
// disk again at every lookup, in an untidy folder: whatever became of it or came beside it,
// each lookup comes to what a drive that never looked before comes to, twice in a row.
TEST(SpellingsOnlyTheFolderKnows, AreFoundAsTheDiskHasThemNow) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& art)> change;
    const char* expected;
  };
  const auto replaceByRename = [](const fs::path& from, const fs::path& to) {
    fs::rename(from, to);
  };
  const Case cases[] = {
      {"nothing", [](const fs::path&) {}, "read: Menu.Ans menu; menu.ans: Menu.Ans"},
      {"renamed to another spelling",
       [](const fs::path& art) { fs::rename(art / "Menu.Ans", art / "MenU.aNS"); },
       "read: MenU.aNS menu; menu.ans: MenU.aNS"},
      {"deleted", [](const fs::path& art) { fs::remove(art / "Menu.Ans"); },
       "read: error 2; menu.ans: MENU.ANS"},
      {"a spelling before it in byte order made beside it",
       [](const fs::path& art) { WriteFile(art / "MEnu.ans", "newer"); },
       "read: MEnu.ans newer; menu.ans: MEnu.ans"},
      {"a spelling after it in byte order made beside it",
       [](const fs::path& art) { WriteFile(art / "mENU.ANS", "later"); },
       "read: Menu.Ans menu; menu.ans: Menu.Ans"},
      {"a spelling before it moved in from elsewhere",
       [&](const fs::path& art) {
         WriteFile(art / "../moved", "moved");
         replaceByRename(art / "../moved", art / "MENU.Ans");
       },
       "read: MENU.Ans moved; menu.ans: MENU.Ans"},
      {"saved anew by a rename over it",
       [&](const fs::path& art) {
         WriteFile(art / "Menu.Ans.tmp", "saved");
         replaceByRename(art / "Menu.Ans.tmp", art / "Menu.Ans");
       },
       "read: Menu.Ans saved; menu.ans: Menu.Ans"},
      {"a link before it to a file elsewhere",
       [](const fs::path& art) { fs::create_symlink("../readme.txt", art / "MENu.ans"); },
       "read: MENu.ans readme; menu.ans: MENu.ans"},
      {"a hard link before it",
       [](const fs::path& art) { fs::create_hard_link(art / "../plain", art / "MEnU.aNs"); },
       "read: MEnU.aNs plain; menu.ans: MEnU.aNs"},
      {"emptied, with a spelling after it that has something in it",
       [](const fs::path& art) {
         WriteFile(art / "Menu.Ans", "");
         WriteFile(art / "menU.ans", "full");
       },
       "read: menU.ans full; menu.ans: Menu.Ans"},
      {"a folder before it", [](const fs::path& art) { fs::create_directory(art / "MENU.aNS"); },
       "read: error 5; menu.ans: MENU.aNS"},
      {"made in capitals beside it",
       [](const fs::path& art) { WriteFile(art / "MENU.ANS", "capitals"); },
       "read: MENU.ANS capitals; menu.ans: MENU.ANS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string root = fs::canonical(dir.Path()).string();
    const fs::path art = dir / "Art";
    fs::create_directories(art / "Sub");
    WriteFile(dir / "readme.txt", "readme");
    WriteFile(dir / "plain", "plain");
    WriteFile(art / "Menu.Ans", "menu");
    // Untidy: a stray answer file in another spelling, copies and names that nearly match.
    WriteFile(art / "dead.TXT", "");
    WriteFile(art / "Menu.Ans.bak", "copy");
    WriteFile(art / "Menu.An", "short");
    for (int i = 0; i < 50; ++i) WriteFile(art / ("file" + std::to_string(i)), "");
    DosFiles drive(root, root + "/Art");
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_EQ(WhatTheNamesMean(drive),
                "read: Menu.Ans menu; menu.ans: Menu.Ans; DEAD.TXT: dead.TXT");
    }
    c.change(art);
    for (int pass = 0; pass < 2; ++pass) {
      DosFiles fresh(root, root + "/Art");
      const std::string now = WhatTheNamesMean(drive);
      EXPECT_EQ(now, WhatTheNamesMean(fresh));
      EXPECT_EQ(now.substr(0, now.rfind(';')), c.expected);
    }
  }
}

// tar, unzip, cp -a and touch put a folder's change time back: what a name means is asked of
// the disk every time, never taken from an earlier reading of the folder.
TEST_F(DriveC, AFolderWhoseTimesWerePutBackIsStillAskedAnew) {
  const std::string art = Host("Art");
  const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, art.c_str(), times, 0), 0);
  std::string host;
  std::uint16_t error = 0;
  EXPECT_FALSE(files.Resolve("APP2AN.ANS", false, host, error));
  WriteFile(Host("Art/App2an.Ans"), "form");  // neither as written nor in capitals
  ASSERT_EQ(utimensat(AT_FDCWD, art.c_str(), times, 0), 0);
  ASSERT_TRUE(files.Resolve("APP2AN.ANS", false, host, error)) << error;
  EXPECT_EQ(host, Host("Art/App2an.Ans"));
  // So the file is opened, not made anew over it.
  std::uint16_t handle = 0;
  ASSERT_FALSE(files.Open("app2an.ans", DosAccess::ReadWrite, FileUse::Read, handle).Failed());
  EXPECT_EQ(ReadFile(Host("Art/App2an.Ans")), "form");
}

// 5Bh makes a file only where no name matches, whatever it is made for. A screen made so
// (found nowhere) only ever reads; the answer file made so is written.
TEST_F(DriveC, CreateNewNeverReplacesAFile) {
  WriteFile(Host("Art/Form.Ans"), "keep me");
  struct Case {
    FileUse use;
    const char* name;
    const char* host;
    bool writes;
  };
  const Case cases[] = {
      {FileUse::Read, "new.ans", "Art/NEW.ANS", false},
      {FileUse::Write, "new.txt", "Art/NEW.TXT", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint16_t handle = 0;
    const DosStatus refused = files.CreateNew("FORM.ANS", c.use, handle);
    EXPECT_TRUE(refused.Failed());
    EXPECT_EQ(refused.ax, dos_error::FILE_EXISTS);
    EXPECT_EQ(ReadFile(Host("Art/Form.Ans")), "keep me");
    ASSERT_FALSE(files.CreateNew(c.name, c.use, handle).Failed());
    EXPECT_TRUE(FileExists(Host(c.host)));
    std::uint16_t written = 0;
    const DosStatus write = files.Write(handle, Bytes("x"), written);
    EXPECT_EQ(write.Failed(), !c.writes) << write.ax;
    if (!c.writes) {
      EXPECT_EQ(write.ax, dos_error::ACCESS_DENIED);
    }
    std::uint32_t position = 0;
    ASSERT_FALSE(files.Seek(handle, 0, SeekFrom::Start, position).Failed());
    std::uint8_t buffer[4] = {};
    std::uint16_t count = 0;
    EXPECT_FALSE(files.Read(handle, buffer, count).Failed());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), c.writes ? "x" : "");
    EXPECT_FALSE(files.Close(handle).Failed());
  }
}

// Under a umask that takes every write bit, a file the program has just made is still its
// own to write: read-only is what a file was before the open.
TEST_F(DriveC, AFileJustMadeIsWritableWhateverTheUmask) {
  const mode_t saved = umask(0222);
  std::uint16_t made = 0;
  const DosStatus created = files.CreateNew("dead.txt", FileUse::Write, made);
  umask(saved);
  ASSERT_FALSE(created.Failed()) << created.ax;
  std::uint16_t written = 0;
  ASSERT_FALSE(files.Write(made, Bytes("answer\r\n"), written).Failed());
  ASSERT_FALSE(files.Close(made).Failed());
  EXPECT_EQ(ReadFile(Host("Art/DEAD.TXT")), "answer\r\n");
  // Once made, it is read-only as the umask left it.
  EXPECT_EQ(files.Open("dead.txt", DosAccess::Write, FileUse::Write, made).ax,
            dos_error::ACCESS_DENIED);
}

// The last part of a name is never followed as a link to write, empty or make a file: a
// link is refused as a read-only file is. A screen may be read through one.
TEST_F(DriveC, NothingIsWrittenOrMadeThroughALink) {
  TempDir outside;
  WriteFile(outside / "victim", "not yours");
  fs::create_symlink(outside / "victim", Host("Art/DEAD.TXT"));
  fs::create_symlink(outside / "nothing", Host("Art/APPANSI.ANS"));
  fs::create_symlink(outside / "victim", Host("Art/LINKED.ANS"));
  struct Case {
    const char* name;
    // 0 Open(Write), 1 Open(ReadWrite), 2 CreateNew(Write), 3 Open(Read), 4 CreateNew(Read)
    int call;
    std::uint16_t error;
  };
  const Case cases[] = {
      {"dead.txt", 0, dos_error::ACCESS_DENIED},    {"dead.txt", 1, dos_error::ACCESS_DENIED},
      {"dead.txt", 2, dos_error::FILE_EXISTS},      {"appansi.ans", 0, dos_error::ACCESS_DENIED},
      {"appansi.ans", 1, dos_error::ACCESS_DENIED}, {"appansi.ans", 2, dos_error::FILE_EXISTS},
      {"appansi.ans", 3, dos_error::ACCESS_DENIED}, {"linked.ans", 3, 0},
      {"appansi.ans", 4, dos_error::FILE_EXISTS},   {"dead.txt", 4, dos_error::FILE_EXISTS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " call " + std::to_string(c.call));
    std::uint16_t handle = 0;
    const DosAccess access = c.call == 0   ? DosAccess::Write
                             : c.call == 1 ? DosAccess::ReadWrite
                                           : DosAccess::Read;
    const FileUse use = c.call >= 3 ? FileUse::Read : FileUse::Write;
    const DosStatus status = c.call == 2 || c.call == 4 ? files.CreateNew(c.name, use, handle)
                                                        : files.Open(c.name, access, use, handle);
    EXPECT_EQ(status.Failed(), c.error != 0) << status.ax;
    if (status.Failed()) {
      EXPECT_EQ(status.ax, c.error);
    } else {
      EXPECT_FALSE(files.Close(handle).Failed());
    }
  }
  EXPECT_EQ(ReadFile(outside / "victim"), "not yours");
  EXPECT_FALSE(fs::exists(outside / "nothing"));
}

// A link among the folders on the way is followed while it stays inside the drive.
TEST_F(DriveC, LinksInFoldersNeverLeadOutOfTheDrive) {
  TempDir outside;
  fs::create_directories(outside / "tvk");
  WriteFile(outside / "tvk/app2an.ans", "elsewhere");
  fs::create_symlink(outside / "tvk", Host("OUT"));
  fs::create_symlink("../TVK", Host("Art/UP"));
  fs::create_symlink(root + "/TVK", Host("Art/ABS"));
  fs::create_symlink("../../../../../../..", Host("Art/TOP"));
  const ResolveCase cases[] = {
      {"\\out\\app2an.ans", false, nullptr, dos_error::PATH_NOT_FOUND},
      {"\\out\\new.txt", true, nullptr, dos_error::PATH_NOT_FOUND},
      {"up\\app2an.ans", false, "Art/UP/app2an.ans", 0},
      {"top\\etc\\passwd", false, nullptr, dos_error::PATH_NOT_FOUND},
      {"abs\\app2an.ans", false, nullptr, dos_error::PATH_NOT_FOUND},
  };
  ExpectResolutions(cases);
  std::uint16_t handle = 0;
  EXPECT_TRUE(files.CreateNew("\\out\\new.txt", FileUse::Write, handle).Failed());
  EXPECT_FALSE(fs::exists(outside / "tvk/NEW.TXT"));
}

// The answer file is held alone from the open or the create that gives its handle, before
// a byte is written or the file emptied: a second copy of the program is refused there with
// a sharing violation, whether the file was there or made, and the first copy's lines stay
// whole. Readers are not refused; closed, the file is free again.
TEST_F(DriveC, AFileBeingWrittenIsHeldAlone) {
  for (const bool made : {true, false}) {
    SCOPED_TRACE(made ? "made by the first copy" : "left by an earlier run");
    fs::remove(Host("Art/DEAD.TXT"));
    const std::string earlier = made ? "" : "an old run's answers\r\n";
    if (!made) WriteFile(Host("Art/DEAD.TXT"), earlier);
    DosFiles second(root, Host("Art"));
    std::uint16_t first = 0;
    ASSERT_FALSE((made ? files.CreateNew("dead.txt", FileUse::Write, first)
                       : files.Open("dead.txt", DosAccess::Write, FileUse::Write, first))
                     .Failed());

    std::uint16_t other = 0;
    const DosStatus refused = second.Open("dead.txt", DosAccess::Write, FileUse::Write, other);
    EXPECT_TRUE(refused.Failed());
    EXPECT_EQ(refused.ax, dos_error::SHARING_VIOLATION);
    EXPECT_EQ(second.ExtendedError(), dos_error::SHARING_VIOLATION);
    EXPECT_EQ(ReadFile(Host("Art/DEAD.TXT")), earlier);

    std::uint16_t written = 0;
    ASSERT_FALSE(files.Write(first, {}, written).Failed());
    ASSERT_FALSE(files.Write(first, Bytes("mine\r\n"), written).Failed());
    EXPECT_EQ(second.Open("dead.txt", DosAccess::ReadWrite, FileUse::Write, other).ax,
              dos_error::SHARING_VIOLATION);
    // Its own handle writes on; readers are not refused.
    ASSERT_FALSE(files.Write(first, Bytes("more\r\n"), written).Failed());
    ASSERT_FALSE(second.Open("dead.txt", DosAccess::Read, FileUse::Read, other).Failed());
    ASSERT_FALSE(second.Close(other).Failed());
    ASSERT_FALSE(files.Close(first).Failed());
    EXPECT_EQ(ReadFile(Host("Art/DEAD.TXT")), "mine\r\nmore\r\n");

    // Closed, it is free again.
    ASSERT_FALSE(second.Open("dead.txt", DosAccess::Write, FileUse::Write, other).Failed());
    EXPECT_FALSE(second.Write(other, {}, written).Failed());
    ASSERT_FALSE(second.Close(other).Failed());
    EXPECT_EQ(ReadFile(Host("Art/DEAD.TXT")), "");
  }
}

TEST_F(DriveC, CommitReachesTheDiskForFilesAndIsNothingForDevices) {
  std::uint16_t handle = 0;
  ASSERT_FALSE(files.CreateNew("dead.txt", FileUse::Write, handle).Failed());
  EXPECT_FALSE(files.Commit(handle).Failed());
  fs::create_symlink("/dev/null", Host("Art/NULDEV"));
  const std::uint16_t device = OpenOrFail("nuldev", DosAccess::Write);
  EXPECT_FALSE(files.Commit(device).Failed());
  EXPECT_EQ(files.Commit(99).ax, dos_error::INVALID_HANDLE);
}

// The start folder is held open, so one deeper than any path a call takes still works.
TEST_F(DriveC, AStartFolderOfAnyDepthWorks) {
  constexpr int DEPTH = 30;  // 30 x 201 bytes: past the 4,096 of a path
  const std::string step(200, 'd');
  // Made and removed step by step from each parent: the whole path is too long for a call.
  std::vector<int> folders{open(Host("Art").c_str(), O_PATH | O_DIRECTORY)};
  for (int i = 0; i < DEPTH; ++i) {
    ASSERT_EQ(mkdirat(folders.back(), step.c_str(), 0755), 0);
    folders.push_back(openat(folders.back(), step.c_str(), O_PATH | O_DIRECTORY));
    ASSERT_GE(folders.back(), 0);
  }
  const int file = openat(folders.back(), "appansi.ans", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(write(file, "menu", 4), 4);
  close(file);
  const int back = open(".", O_PATH | O_DIRECTORY);
  ASSERT_EQ(fchdir(folders.back()), 0);
  {
    DosFiles drive = DosFiles::FromEnvironment();
    std::uint16_t handle = 0;
    const DosStatus status = drive.Open("appansi.ans", DosAccess::Read, FileUse::Read, handle);
    EXPECT_FALSE(status.Failed()) << status.ax;
    std::uint8_t buffer[8] = {};
    std::uint16_t count = 0;
    EXPECT_FALSE(drive.Read(handle, buffer, count).Failed());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), "menu");
    EXPECT_FALSE(drive.CreateNew("dead.txt", FileUse::Write, handle).Failed());
    EXPECT_EQ(drive.SizeForUser("appansi.ans"), 4);
  }
  EXPECT_EQ(fchdir(back), 0);
  close(back);
  unlinkat(folders.back(), "appansi.ans", 0);
  unlinkat(folders.back(), "DEAD.TXT", 0);
  for (int i = DEPTH; i > 0; --i) {
    close(folders[static_cast<std::size_t>(i)]);
    EXPECT_EQ(unlinkat(folders[static_cast<std::size_t>(i - 1)], step.c_str(), AT_REMOVEDIR), 0);
  }
  close(folders.front());
}

TEST_F(DriveC, OpenNeitherCreatesNorTruncates) {
  std::uint16_t handle = 0;
  const DosStatus missing = files.Open("new.txt", DosAccess::ReadWrite, FileUse::Read, handle);
  EXPECT_TRUE(missing.Failed());
  EXPECT_EQ(missing.ax, dos_error::FILE_NOT_FOUND);
  EXPECT_FALSE(FileExists(Host("Art/NEW.TXT")));

  handle = OpenOrFail("menu.ans", DosAccess::Write);
  std::uint16_t written = 0;
  ASSERT_FALSE(files.Write(handle, Bytes("M"), written).Failed());
  ASSERT_FALSE(files.Close(handle).Failed());
  EXPECT_EQ(ReadFile(Host("Art/Menu.Ans")), "Menu");
}

TEST_F(DriveC, DirectoryWhereAFileIsWantedIsAccessDenied) {
  fs::create_directory(Host("Art/DEAD.TXT"));
  std::uint16_t handle = 0;
  for (FileUse use : {FileUse::Read, FileUse::Write}) {
    for (DosAccess access : {DosAccess::Read, DosAccess::Write, DosAccess::ReadWrite}) {
      const DosStatus status = files.Open("dead.txt", access, use, handle);
      EXPECT_TRUE(status.Failed());
      EXPECT_EQ(status.ax, dos_error::ACCESS_DENIED);
      EXPECT_EQ(files.ExtendedError(), dos_error::ACCESS_DENIED);
    }
  }
  for (FileUse use : {FileUse::Read, FileUse::Write}) {
    EXPECT_EQ(files.CreateNew("\\", use, handle).ax, dos_error::ACCESS_DENIED);
  }
}

TEST_F(DriveC, FileWithoutItsWriteBitIsReadOnlyEvenForRoot) {
  WriteFile(Host("Art/RO.TXT"), "keep me");
  fs::permissions(Host("Art/RO.TXT"), fs::perms::owner_read | fs::perms::group_read);
  std::uint16_t handle = 0;
  for (FileUse use : {FileUse::Read, FileUse::Write}) {
    for (DosAccess access : {DosAccess::Write, DosAccess::ReadWrite}) {
      const DosStatus status = files.Open("ro.txt", access, use, handle);
      EXPECT_TRUE(status.Failed());
      EXPECT_EQ(status.ax, dos_error::ACCESS_DENIED);
    }
  }
  EXPECT_EQ(ReadFile(Host("Art/RO.TXT")), "keep me");

  handle = OpenOrFail("ro.txt", DosAccess::Read);
  std::uint8_t buffer[16] = {};
  std::uint16_t count = 0;
  ASSERT_FALSE(files.Read(handle, buffer, count).Failed());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), "keep me");
}

TEST_F(DriveC, HandlesAreDosNumbers) {
  const std::uint16_t first = OpenOrFail("menu.ans", DosAccess::Read);
  const std::uint16_t second = OpenOrFail("\\readme.txt", DosAccess::Read);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(second, 6);
  ASSERT_FALSE(files.Close(first).Failed());
  EXPECT_EQ(OpenOrFail("menu.ans", DosAccess::Read), 5);

  std::uint8_t buffer[4] = {};
  std::uint16_t count = 0;
  std::uint32_t position = 0;
  std::uint16_t info = 0;
  for (int unknownNumber : {0, 1, 4, 7, 0xFFFF}) {
    const auto unknown = static_cast<std::uint16_t>(unknownNumber);
    SCOPED_TRACE(unknown);
    EXPECT_EQ(files.Read(unknown, buffer, count).ax, dos_error::INVALID_HANDLE);
    EXPECT_EQ(files.Write(unknown, Bytes("x"), count).ax, dos_error::INVALID_HANDLE);
    EXPECT_EQ(files.Seek(unknown, 0, SeekFrom::Start, position).ax, dos_error::INVALID_HANDLE);
    EXPECT_EQ(files.GetDeviceInfo(unknown, info).ax, dos_error::INVALID_HANDLE);
    EXPECT_EQ(files.SetDeviceInfo(unknown, 0).ax, dos_error::INVALID_HANDLE);
    const DosStatus closed = files.Close(unknown);
    EXPECT_TRUE(closed.Failed());
    EXPECT_EQ(closed.ax, dos_error::INVALID_HANDLE);
  }
  EXPECT_EQ(files.ExtendedError(), dos_error::INVALID_HANDLE);
}

TEST_F(DriveC, ReadsAndSeeks) {
  WriteFile(Host("Art/DIGITS"), "0123456789");
  const std::uint16_t handle = OpenOrFail("digits", DosAccess::Read);
  std::uint8_t buffer[100] = {};
  std::uint16_t count = 0;
  ASSERT_FALSE(files.Read(handle, std::span(buffer, 4), count).Failed());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), "0123");

  struct SeekCase {
    std::int32_t offset;
    SeekFrom from;
    std::uint32_t position;
  };
  const SeekCase seeks[] = {{2, SeekFrom::Current, 6},
                            {0, SeekFrom::Current, 6},
                            {-3, SeekFrom::End, 7},
                            {0, SeekFrom::End, 10},
                            {1, SeekFrom::Start, 1}};
  for (const SeekCase& s : seeks) {
    std::uint32_t position = 0;
    ASSERT_FALSE(files.Seek(handle, s.offset, s.from, position).Failed());
    EXPECT_EQ(position, s.position);
  }
  ASSERT_FALSE(files.Read(handle, buffer, count).Failed());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), "123456789");
  ASSERT_FALSE(files.Read(handle, buffer, count).Failed());
  EXPECT_EQ(count, 0);  // end of file is not an error
}

// A seek to before the start fails and moves nothing; one past the end is where the next
// write goes, the gap between reading as zeros; reads and writes between seeks carry on
// from where the last one ended.
TEST_F(DriveC, SeeksReadsAndWritesShareOnePosition) {
  WriteFile(Host("Art/DIGITS"), "0123456789");
  const std::uint16_t handle = OpenOrFail("digits", DosAccess::ReadWrite);
  std::uint8_t buffer[16] = {};
  std::uint16_t count = 0;
  std::uint32_t position = 0;
  ASSERT_FALSE(files.Seek(handle, 4, SeekFrom::Start, position).Failed());
  EXPECT_TRUE(files.Seek(handle, -5, SeekFrom::Current, position).Failed());
  EXPECT_TRUE(files.Seek(handle, -11, SeekFrom::End, position).Failed());
  ASSERT_FALSE(files.Read(handle, std::span(buffer, 2), count).Failed());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), "45");
  ASSERT_FALSE(files.Write(handle, Bytes("ab"), count).Failed());
  ASSERT_FALSE(files.Read(handle, std::span(buffer, 1), count).Failed());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), "8");
  ASSERT_FALSE(files.Seek(handle, 2, SeekFrom::End, position).Failed());
  EXPECT_EQ(position, 12u);
  ASSERT_FALSE(files.Write(handle, Bytes("x"), count).Failed());
  ASSERT_FALSE(files.Seek(handle, 0, SeekFrom::End, position).Failed());
  EXPECT_EQ(position, 13u);
  ASSERT_FALSE(files.Close(handle).Failed());
  EXPECT_EQ(ReadFile(Host("Art/DIGITS")), std::string("012345ab89\0\0x", 13));
}

// A DOS position has 32 bits; past 4 GiB it saturates instead of wrapping to a small number.
TEST_F(DriveC, PositionsPastWhat32BitsHoldSaturate) {
  struct SizeCase {
    std::uint64_t size;
    std::uint32_t end;
  };
  const SizeCase cases[] = {
      {(1ULL << 31) - 1, 0x7FFFFFFF},
      {1ULL << 31, 0x80000000},
      {(1ULL << 32) + 40, 0xFFFFFFFF},
      {1ULL << 33, 0xFFFFFFFF},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.size);
    fs::resize_file(Host("Art/Menu.Ans"), c.size);  // sparse: no room is taken
    const std::uint16_t handle = OpenOrFail("menu.ans", DosAccess::Read);
    std::uint32_t position = 1;
    ASSERT_FALSE(files.Seek(handle, 0, SeekFrom::End, position).Failed());
    EXPECT_EQ(position, c.end);
    ASSERT_FALSE(files.Seek(handle, 0, SeekFrom::Start, position).Failed());
    EXPECT_EQ(position, 0u);
    ASSERT_FALSE(files.Close(handle).Failed());
  }
}

TEST_F(DriveC, HandlesKeepTheirAccess) {
  std::uint8_t buffer[4] = {};
  std::uint16_t count = 0;
  const std::uint16_t reader = OpenOrFail("menu.ans", DosAccess::Read);
  EXPECT_EQ(files.Write(reader, Bytes("x"), count).ax, dos_error::ACCESS_DENIED);
  EXPECT_EQ(files.Write(reader, {}, count).ax, dos_error::ACCESS_DENIED);
  const std::uint16_t writer = OpenOrFail("menu.ans", DosAccess::Write);
  EXPECT_EQ(files.Read(writer, buffer, count).ax, dos_error::ACCESS_DENIED);
  EXPECT_EQ(ReadFile(Host("Art/Menu.Ans")), "menu");
}

TEST_F(DriveC, WriteOfZeroBytesCutsTheFileAtThePosition) {
  WriteFile(Host("Art/DEAD.TXT"), "hello world");
  const std::uint16_t handle = OpenOrFail("dead.txt", DosAccess::Write);
  std::uint32_t position = 0;
  ASSERT_FALSE(files.Seek(handle, 5, SeekFrom::Start, position).Failed());
  std::uint16_t written = 99;
  ASSERT_FALSE(files.Write(handle, {}, written).Failed());
  EXPECT_EQ(written, 0);
  EXPECT_EQ(ReadFile(Host("Art/DEAD.TXT")), "hello");
  ASSERT_FALSE(files.Seek(handle, 0, SeekFrom::Start, position).Failed());
  ASSERT_FALSE(files.Write(handle, {}, written).Failed());
  EXPECT_EQ(ReadFile(Host("Art/DEAD.TXT")), "");
}

// The child's exit status says which step went wrong, 0 when all went as expected.
int ShortWriteChild(const std::string& root) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
  limit.rlim_cur = 10;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 11;
  DosFiles files(root, root);
  std::uint16_t handle = 0;
  if (files.CreateNew("big.dat", FileUse::Write, handle).Failed()) return 12;
  std::uint16_t written = 0;
  const DosStatus first = files.Write(handle, Bytes(std::string(100, 'x')), written);
  if (first.Failed()) return 13;
  if (written != 10) return 14;
  const DosStatus second = files.Write(handle, Bytes("more"), written);
  if (second.Failed()) return 15;
  if (written != 0) return 16;
  return 0;
}

TEST_F(DriveC, WriteBeyondAFileSizeLimitIsAShortCount) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(ShortWriteChild(root));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(fs::file_size(Host("BIG.DAT")), 10u);
}

TEST_F(DriveC, WriteToAFullDeviceIsAShortCount) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  fs::create_symlink("/dev/full", Host("Art/FULL"));
  const std::uint16_t handle = OpenOrFail("full", DosAccess::Write);
  std::uint16_t written = 99;
  const DosStatus status = files.Write(handle, Bytes("answers"), written);
  EXPECT_FALSE(status.Failed()) << status.ax;
  EXPECT_EQ(written, 0);
}

TEST_F(DriveC, TellsDevicesFromFiles) {
  fs::create_symlink("/dev/null", Host("Art/NULDEV"));
  const std::uint16_t device = OpenOrFail("nuldev", DosAccess::ReadWrite);
  std::uint16_t info = 0;
  ASSERT_FALSE(files.GetDeviceInfo(device, info).Failed());
  EXPECT_EQ(info & DEVICE_INFO_IS_DEVICE, DEVICE_INFO_IS_DEVICE);
  EXPECT_EQ(info & DEVICE_INFO_RAW, 0);
  ASSERT_FALSE(files.SetDeviceInfo(device, info | DEVICE_INFO_RAW).Failed());
  ASSERT_FALSE(files.GetDeviceInfo(device, info).Failed());
  EXPECT_EQ(info & DEVICE_INFO_RAW, DEVICE_INFO_RAW);
  std::uint32_t position = 99;
  EXPECT_FALSE(files.Seek(device, 0, SeekFrom::Start, position).Failed());

  const std::uint16_t file = OpenOrFail("menu.ans", DosAccess::Read);
  ASSERT_FALSE(files.GetDeviceInfo(file, info).Failed());
  EXPECT_EQ(info & DEVICE_INFO_IS_DEVICE, 0);
  EXPECT_EQ(info & 0x3F, 2);  // drive C:
  const DosStatus refused = files.SetDeviceInfo(file, DEVICE_INFO_RAW);
  EXPECT_TRUE(refused.Failed());
  EXPECT_EQ(refused.ax, 1);  // invalid function
}

TEST_F(DriveC, AnIoErrorIsACriticalErrorAndFailsTheCall) {
  // Reading a process's memory at address 0 fails with EIO.
  fs::create_symlink("/proc/self/mem", Host("Art/MEM"));
  std::uint16_t handle = 0;
  if (files.Open("mem", DosAccess::Read, FileUse::Read, handle).Failed())
    GTEST_SKIP() << "no /proc/self/mem";
  EXPECT_EQ(files.TakeCriticalError(), -1);
  std::uint8_t buffer[16] = {};
  std::uint16_t count = 0;
  const DosStatus status = files.Read(handle, buffer, count);
  if (!status.Failed()) GTEST_SKIP() << "address 0 was readable";
  EXPECT_EQ(status.ax, 19 + critical_error::GENERAL_FAILURE);
  EXPECT_EQ(files.ExtendedError(), 19 + critical_error::GENERAL_FAILURE);
  EXPECT_EQ(files.TakeCriticalError(), critical_error::GENERAL_FAILURE);
  EXPECT_EQ(files.TakeCriticalError(), -1);
}

TEST(DosMeaningOfErrno, MapsToWhatTheErrorTablesExpect) {
  struct Case {
    int errorNumber;
    DosMeaning meaning;
  };
  // In the comments, the error number that the program's tables give for each meaning.
  const Case cases[] = {
      {ENOENT, {false, 2}},       // 53
      {ENOTDIR, {false, 3}},      // 76 path not found
      {EACCES, {false, 5}},       // 75 access error
      {EPERM, {false, 5}},        // 75
      {EISDIR, {false, 5}},       // 75
      {EMFILE, {false, 4}},       // 67 too many files
      {ENFILE, {false, 4}},       // 67
      {ENOMEM, {false, 8}},       // 7 out of memory
      {EBADF, {false, 6}},        // 51
      {EROFS, {true, 0}},         // 70 write-protected
      {ENOMEDIUM, {true, 2}},     // 71 disk not ready
      {EIO, {true, 12}},          // 57 device I/O error
      {EPROTO, {false, 31}},      // 57 general failure for the unforeseen
      {EOPNOTSUPP, {false, 31}},  // 57
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errorNumber);
    const DosMeaning meaning = DosMeaningOfErrno(c.errorNumber);
    EXPECT_EQ(meaning.critical, c.meaning.critical);
    EXPECT_EQ(meaning.code, c.meaning.code);
  }
}

std::set<int> OpenDescriptors() {
  std::set<int> fds;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    fds.insert(std::stoi(entry.path().filename().string()));
  }
  return fds;
}

TEST_F(DriveC, DescriptorsAreCloseOnExecAndAllClosedAtTheEnd) {
  const std::set<int> before = OpenDescriptors();
  std::optional<DosFiles> drive(std::in_place, root, root);
  // The drive holds its root folder open, whatever it does.
  const std::set<int> idle = OpenDescriptors();
  ASSERT_EQ(idle.size(), before.size() + 1);
  for (int fd : idle) {
    if (before.count(fd) == 0) {
      EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd;
    }
  }
  std::uint16_t handle = 0;
  ASSERT_FALSE(drive->Open("readme.txt", DosAccess::Read, FileUse::Read, handle).Failed());
  ASSERT_FALSE(drive->CreateNew("new.txt", FileUse::Write, handle).Failed());
  std::vector<int> added;
  for (int fd : OpenDescriptors()) {
    if (idle.count(fd) == 0) added.push_back(fd);
  }
  ASSERT_EQ(added.size(), 2u);
  for (int fd : added) EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd;

  // A move hands the descriptors over; the moved-from object closes nothing.
  DosFiles moved(std::move(*drive));
  drive.reset();
  std::uint8_t buffer[8] = {};
  std::uint16_t count = 0;
  ASSERT_FALSE(moved.Read(5, buffer, count).Failed());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), "readme");

  moved.CloseAll();
  EXPECT_EQ(OpenDescriptors(), idle);
  EXPECT_EQ(moved.Read(5, buffer, count).ax, dos_error::INVALID_HANDLE);
}

TEST_F(DriveC, ADriveClosesItsFoldersWhenItGoes) {
  const std::set<int> before = OpenDescriptors();
  {
    const DosFiles drive(root, Host("Art"));
    EXPECT_EQ(OpenDescriptors().size(), before.size() + 2);  // the root, the current folder
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& path) : saved_(fs::current_path()) {
    fs::current_path(path);
  }
  ~WorkingDirectory() { fs::current_path(saved_); }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  fs::path saved_;
};

class DriveSetting {
 public:
  explicit DriveSetting(const char* value) {
    if (const char* old = getenv(DRIVE_C_SETTING)) saved_ = old;
    if (value != nullptr) {
      setenv(DRIVE_C_SETTING, value, 1);
    } else {
      unsetenv(DRIVE_C_SETTING);
    }
  }
  ~DriveSetting() {
    if (saved_) {
      setenv(DRIVE_C_SETTING, saved_->c_str(), 1);
    } else {
      unsetenv(DRIVE_C_SETTING);
    }
  }
  DriveSetting(const DriveSetting&) = delete;
  DriveSetting& operator=(const DriveSetting&) = delete;

 private:
  std::optional<std::string> saved_;
};

TEST_F(DriveC, FromEnvironmentTakesTheSettingAndTheWorkingDirectory) {
  std::string host;
  std::uint16_t error = 0;
  {
    const DriveSetting setting(root.c_str());
    const WorkingDirectory cwd(Host("Art"));
    const DosFiles drive = DosFiles::FromEnvironment();
    ASSERT_TRUE(drive.Resolve("menu.ans", false, host, error)) << error;
    EXPECT_EQ(host, Host("Art/Menu.Ans"));
    ASSERT_TRUE(drive.Resolve("\\readme.txt", false, host, error)) << error;
    EXPECT_EQ(host, Host("readme.txt"));
  }
  {
    // A working directory outside the drive leaves the current directory at its root.
    const DriveSetting setting(root.c_str());
    const WorkingDirectory cwd("/");
    const DosFiles drive = DosFiles::FromEnvironment();
    ASSERT_TRUE(drive.Resolve("readme.txt", false, host, error)) << error;
    EXPECT_EQ(host, Host("readme.txt"));
  }
  {
    // Without the setting, C: is the working directory itself.
    const DriveSetting setting(nullptr);
    const WorkingDirectory cwd(Host("Art"));
    const DosFiles drive = DosFiles::FromEnvironment();
    ASSERT_TRUE(drive.Resolve("\\..\\menu.ans", false, host, error)) << error;
    EXPECT_EQ(host, Host("Art/Menu.Ans"));
  }
}

}  // namespace
}  // namespace grivelholm::platform::host
