// Drive C: for one caller of a door: their own folder as the current directory, the screens
// of C:\ still found.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>

#include "platform/host/dos_files.h"
#include "support/temp_dir.h"

namespace grivelholm::platform::host {
namespace {

namespace fs = std::filesystem;
using testing::FileExists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class CallerDrive : public ::testing::Test {
 protected:
  CallerDrive() {
    const char* before = getenv(DRIVE_C_SETTING);
    if (before != nullptr) saved_ = before;
    hadSetting_ = before != nullptr;
    setenv(DRIVE_C_SETTING, drive.Path().c_str(), 1);
    WriteFile(drive / "appansi.ans", "menu of C:");
    WriteFile(drive / "DEAD.TXT", "someone else's answers\r\n");
  }
  ~CallerDrive() override {
    if (hadSetting_) {
      setenv(DRIVE_C_SETTING, saved_.c_str(), 1);
    } else {
      unsetenv(DRIVE_C_SETTING);
    }
  }

  static std::string Read(DosFiles& files, const std::string& name) {
    std::uint16_t handle = 0;
    DosStatus status = files.Open(name, DosAccess::Read, FileUse::Read, handle);
    if (status.Failed()) return "error " + std::to_string(status.ax);
    std::string bytes(256, '\0');
    std::uint16_t count = 0;
    files.Read(handle, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()),
               count);
    files.Close(handle);
    return bytes.substr(0, count);
  }
  // The answer file as the form writes it: opened to be written, made new where it is
  // missing, emptied by a write of no bytes, then its lines.
  static void WriteAnswers(DosFiles& files, const std::string& name, const std::string& bytes) {
    std::uint16_t handle = 0;
    DosStatus status = files.Open(name, DosAccess::Write, FileUse::Write, handle);
    if (status.Failed() && status.ax == dos_error::FILE_NOT_FOUND) {
      status = files.CreateNew(name, FileUse::Write, handle);
    }
    ASSERT_FALSE(status.Failed()) << "error " << status.ax;
    std::uint16_t written = 0;
    ASSERT_FALSE(files.Write(handle, {}, written).Failed());
    ASSERT_FALSE(
        files
            .Write(handle,
                   std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                   written)
            .Failed());
    ASSERT_FALSE(files.Close(handle).Failed());
  }
  // A screen as the program opens it: to be read, made empty where it is found nowhere.
  static void OpenScreen(DosFiles& files, const std::string& name) {
    std::uint16_t handle = 0;
    DosStatus status = files.Open(name, DosAccess::ReadWrite, FileUse::Read, handle);
    if (status.Failed() && status.ax == dos_error::FILE_NOT_FOUND) {
      status = files.CreateNew(name, FileUse::Read, handle);
    }
    ASSERT_FALSE(status.Failed()) << "error " << status.ax;
    ASSERT_FALSE(files.Close(handle).Failed());
  }

  TempDir drive;

 private:
  std::string saved_;
  bool hadSetting_ = false;
};

TEST_F(CallerDrive, TheAnswerFileGoesToTheCallersOwnFolderMadeWhenMissing) {
  DosFiles files = DosFiles::ForCaller("JONS-7");
  ASSERT_TRUE(fs::is_directory(drive / "JONS-7"));
  WriteAnswers(files, "dead.txt", "mine\r\n");
  EXPECT_EQ(ReadFile(drive / "JONS-7" / "DEAD.TXT"), "mine\r\n");
  EXPECT_EQ(ReadFile(drive / "DEAD.TXT"), "someone else's answers\r\n");

  // The next call of the same caller finds the folder again; another caller has their own.
  DosFiles again = DosFiles::ForCaller("JONS-7");
  WriteAnswers(again, "dead.txt", "mine again\r\n");
  DosFiles other = DosFiles::ForCaller("ADA-8");
  WriteAnswers(other, "dead.txt", "hers\r\n");
  EXPECT_EQ(ReadFile(drive / "JONS-7" / "DEAD.TXT"), "mine again\r\n");
  EXPECT_EQ(ReadFile(drive / "ADA-8" / "DEAD.TXT"), "hers\r\n");
}

TEST_F(CallerDrive, AScreenNotInTheFolderIsReadFromTheRootAndNothingIsMadeThere) {
  DosFiles files = DosFiles::ForCaller("JONS-7");
  EXPECT_EQ(Read(files, "appansi.ans"), "menu of C:");
  EXPECT_EQ(Read(files, "APPANSI.ANS"), "menu of C:");
  // One of the caller's own comes first.
  WriteFile(drive / "JONS-7" / "APPANSI.ANS", "my menu");
  EXPECT_EQ(Read(files, "appansi.ans"), "my menu");
  // A name found nowhere is missing where the caller is, and the root is left alone.
  EXPECT_EQ(Read(files, "app2an.ans"), "error 2");
  OpenScreen(files, "app2an.ans");
  EXPECT_TRUE(FileExists(drive / "JONS-7" / "APP2AN.ANS"));
  EXPECT_FALSE(FileExists(drive / "APP2AN.ANS"));
  // A name with a folder is read where it says, and only there.
  fs::create_directory(drive / "TVK");
  WriteFile(drive / "TVK" / "APP2AN.ANS", "form of TVK");
  EXPECT_EQ(Read(files, "c:\\tvk\\app2an.ans"), "form of TVK");
  EXPECT_EQ(Read(files, "tvk\\app2an.ans"), "error 3");
}

// Only a name without a folder is looked for in the root, whichever sign divides the folders
// of a name that has one.
TEST_F(CallerDrive, ANameWithAFolderIsNeverLookedForInTheRoot) {
  fs::create_directory(drive / "TVK");
  WriteFile(drive / "TVK" / "APP2AN.ANS", "form of TVK");
  DosFiles files = DosFiles::ForCaller("JONS-7");
  struct Case {
    const char* name;
    const char* read;
  };
  const Case cases[] = {
      {"c:\\tvk\\app2an.ans", "form of TVK"}, {"c:/tvk/app2an.ans", "form of TVK"},
      {"\\tvk/app2an.ans", "form of TVK"},    {"tvk\\app2an.ans", "error 3"},
      {"tvk/app2an.ans", "error 3"},          {"TVK/APP2AN.ANS", "error 3"},
      {".\\appansi.ans", "error 2"},          {"./appansi.ans", "error 2"},
      {"appansi.ans", "menu of C:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(files, c.name), c.read);
  }
}

// The root serves only a screen the caller's folder lacks: one there that can't be read is
// the answer, not the root's of the same name.
TEST_F(CallerDrive, AScreenInTheFolderThatCantBeReadIsNotReadFromTheRoot) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"a folder", [](const fs::path& at) { fs::create_directory(at); }},
      {"a link that leads nowhere",
       [](const fs::path& at) { fs::create_symlink(at.parent_path() / "gone.ans", at); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(drive / "JONS-7");
    DosFiles files = DosFiles::ForCaller("JONS-7");
    c.make(drive / "JONS-7" / "APPANSI.ANS");
    EXPECT_EQ(Read(files, "appansi.ans"), "error 5");
    EXPECT_EQ(Read(files, "APPANSI.ANS"), "error 5");
  }
}

// What the root serves a caller is only ever read: its handle writes nothing, not even the
// write of no bytes that would empty it, whatever access it was opened with. A copy of the
// program run in the root itself, which holds the root's DEAD.TXT alone, stops no caller's
// answers.
TEST_F(CallerDrive, WhatTheRootServesIsOnlyRead) {
  DosFiles files = DosFiles::ForCaller("JONS-7");
  const std::string answer = "x\r\n";
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size());
  for (const char* name : {"appansi.ans", "dead.txt"}) {
    SCOPED_TRACE(name);
    std::uint16_t handle = 0;
    ASSERT_FALSE(files.Open(name, DosAccess::ReadWrite, FileUse::Read, handle).Failed());
    std::uint16_t written = 0;
    EXPECT_EQ(files.Write(handle, {}, written).ax, dos_error::ACCESS_DENIED);
    EXPECT_EQ(files.Write(handle, bytes, written).ax, dos_error::ACCESS_DENIED);
    EXPECT_FALSE(files.Close(handle).Failed());
  }
  EXPECT_EQ(ReadFile(drive / "appansi.ans"), "menu of C:");
  EXPECT_EQ(ReadFile(drive / "DEAD.TXT"), "someone else's answers\r\n");

  const std::string root = fs::canonical(drive.Path()).string();
  DosFiles inTheRoot(root, root);
  std::uint16_t held = 0;
  ASSERT_FALSE(inTheRoot.Open("dead.txt", DosAccess::Write, FileUse::Write, held).Failed());
  WriteAnswers(files, "dead.txt", "mine\r\n");
  EXPECT_EQ(ReadFile(drive / "JONS-7" / "DEAD.TXT"), "mine\r\n");
  ASSERT_FALSE(inTheRoot.Close(held).Failed());
  EXPECT_EQ(ReadFile(drive / "DEAD.TXT"), "someone else's answers\r\n");
}

TEST_F(CallerDrive, AFolderThatIsALinkOrAFileIsRefused) {
  TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.Path(), drive / "EVE-9");
  EXPECT_THROW(DosFiles::ForCaller("EVE-9"), std::runtime_error);
  WriteFile(drive / "BOB-3", "a file");
  EXPECT_THROW(DosFiles::ForCaller("BOB-3"), std::runtime_error);
  EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
}

}  // namespace
}  // namespace grivelholm::platform::host
