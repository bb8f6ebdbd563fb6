// Drive C: for one caller of a door: their own folder as the current directory, the screens
// of C:\ still found.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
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
  static void Create(DosFiles& files, const std::string& name, const std::string& bytes) {
    std::uint16_t handle = 0;
    ASSERT_FALSE(files.Create(name, handle).Failed());
    std::uint16_t written = 0;
    files.Write(handle,
                std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                written);
    files.Close(handle);
  }

  TempDir drive;

 private:
  std::string saved_;
  bool hadSetting_ = false;
};

TEST_F(CallerDrive, TheAnswerFileGoesToTheCallersOwnFolderMadeWhenMissing) {
  DosFiles files = DosFiles::ForCaller("JONS-7");
  ASSERT_TRUE(fs::is_directory(drive / "JONS-7"));
  Create(files, "dead.txt", "mine\r\n");
  EXPECT_EQ(ReadFile(drive / "JONS-7" / "DEAD.TXT"), "mine\r\n");
  EXPECT_EQ(ReadFile(drive / "DEAD.TXT"), "someone else's answers\r\n");

  // The next call of the same caller finds the folder again; another caller has their own.
  DosFiles again = DosFiles::ForCaller("JONS-7");
  Create(again, "dead.txt", "mine again\r\n");
  DosFiles other = DosFiles::ForCaller("ADA-8");
  Create(other, "dead.txt", "hers\r\n");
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
  Create(files, "app2an.ans", "");
  EXPECT_TRUE(FileExists(drive / "JONS-7" / "APP2AN.ANS"));
  EXPECT_FALSE(FileExists(drive / "APP2AN.ANS"));
  // A name with a folder is read where it says, and only there.
  fs::create_directory(drive / "TVK");
  WriteFile(drive / "TVK" / "APP2AN.ANS", "form of TVK");
  EXPECT_EQ(Read(files, "c:\\tvk\\app2an.ans"), "form of TVK");
  EXPECT_EQ(Read(files, "tvk\\app2an.ans"), "error 3");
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
