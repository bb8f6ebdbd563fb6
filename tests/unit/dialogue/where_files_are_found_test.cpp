// Where the program's files are found, through the calls the program makes: screens may come
// from a second place (C:'s root for a door's caller), the answer file is only ever the
// current folder's own, and an empty screen never hides a real one.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogue/screen_files.h"
#include "services/failure.h"
#include "services/file_channels.h"
#include "services/screen_keyboard.h"
#include "support/scripted_machine.h"

namespace grivelholm::dialogue {
namespace {

namespace fs = std::filesystem;
using platform::host::DosFiles;
using services::NO_LOCATION;
using testing::ReadFile;
using testing::ScriptedMachine;
using testing::TempDir;
using testing::WriteFile;

// One run of the program on a drive: its machine, services and dialogue.
struct ProgramRun {
  explicit ProgramRun(DosFiles files) : m(std::move(files)), sys(m), d(sys) {
    services::StartScreenKeyboard(sys);
    m.ansiDriverInstalled = false;
  }
  // The answer file as the form keeps it: made or emptied, then a line per answer.
  void OpenAnswers() {
    services::OpenChannel(sys, "dead.txt", channel, services::ChannelMode::Output, NO_LOCATION);
  }
  void Answer(const std::string& line) {
    services::ChannelPrint(sys, channel, line, NO_LOCATION);
    services::ChannelEndLine(sys, channel, NO_LOCATION);
  }
  void CloseAnswers() { services::CloseChannel(sys, channel, NO_LOCATION); }

  ScriptedMachine m;
  services::System sys;
  Dialogue d;
  std::int16_t channel = 1;
};

// Drive C: named by the setting for the test's life, as a board's door set-up names it.
class WhereFilesAreFound : public ::testing::Test {
 protected:
  WhereFilesAreFound() {
    const char* before = getenv(platform::host::DRIVE_C_SETTING);
    hadSetting_ = before != nullptr;
    if (hadSetting_) saved_ = before;
    setenv(platform::host::DRIVE_C_SETTING, drive.Path().c_str(), 1);
  }
  ~WhereFilesAreFound() override {
    if (hadSetting_) {
      setenv(platform::host::DRIVE_C_SETTING, saved_.c_str(), 1);
    } else {
      unsetenv(platform::host::DRIVE_C_SETTING);
    }
  }
  std::unique_ptr<ProgramRun> Caller(const std::string& folder) {
    return std::make_unique<ProgramRun>(DosFiles::ForCaller(folder));
  }

  TempDir drive;

 private:
  std::string saved_;
  bool hadSetting_ = false;
};

// A sysop who tried the program in the door's directory left a DEAD.TXT in C:'s root (or
// something worse in its place): every caller's answers still go to their own folder, one
// after the other and at once, and the root's is left as it was.
TEST_F(WhereFilesAreFound, EachCallersAnswersGoToTheirOwnFolderWhateverTheRootHolds) {
  TempDir elsewhere;
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"a file", [](const fs::path& at) { WriteFile(at, "the sysop's try\r\n"); }},
      {"a read-only file",
       [](const fs::path& at) {
         WriteFile(at, "the sysop's try\r\n");
         fs::permissions(at, fs::perms::owner_read | fs::perms::group_read);
       }},
      {"a link to a file elsewhere",
       [&elsewhere](const fs::path& at) {
         WriteFile(elsewhere / "victim", "the sysop's try\r\n");
         fs::create_symlink(elsewhere / "victim", at);
       }},
      {"another spelling", [](const fs::path& at) {
         WriteFile(at.parent_path() / "dead.txt", "the sysop's try\r\n");
       }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(drive.Path())) fs::remove_all(entry.path());
    c.make(drive / "DEAD.TXT");
    const fs::path root = fs::exists(fs::symlink_status(drive / "DEAD.TXT")) ? drive / "DEAD.TXT"
                                                                             : drive / "dead.txt";
    {
      // One after the other.
      auto ada = Caller("ADA-3");
      ada->OpenAnswers();
      ada->Answer("ada1");
      ada->CloseAnswers();
      auto bob = Caller("BOB-5");
      bob->OpenAnswers();
      bob->Answer("bob1");
      bob->CloseAnswers();
      EXPECT_EQ(ReadFile(drive / "ADA-3" / "DEAD.TXT"), "ada1\r\n");
      EXPECT_EQ(ReadFile(drive / "BOB-5" / "DEAD.TXT"), "bob1\r\n");
    }
    {
      // At once, their lines in turns.
      auto ada = Caller("ADA-3");
      auto bob = Caller("BOB-5");
      ada->OpenAnswers();
      bob->OpenAnswers();
      ada->Answer("ada2");
      bob->Answer("bob2");
      ada->Answer("ada3");
      ada->CloseAnswers();
      bob->CloseAnswers();
      EXPECT_EQ(ReadFile(drive / "ADA-3" / "DEAD.TXT"), "ada2\r\nada3\r\n");
      EXPECT_EQ(ReadFile(drive / "BOB-5" / "DEAD.TXT"), "bob2\r\n");
    }
    EXPECT_EQ(ReadFile(root), "the sysop's try\r\n");
  }
}

// A call while the root lacked a screen left an empty one in the caller's folder; a run
// without screens left APPANSI.ANS empty beside the appansi.ans copied in later. The real
// screen is drawn, and an empty one only where there is no other.
TEST_F(WhereFilesAreFound, AnEmptyScreenNeverHidesARealOne) {
  struct Case {
    const char* what;
    bool door;
    std::vector<std::pair<std::string, std::string>> files;  // below drive C:
    std::string drawn;
  };
  const Case cases[] = {
      {"the caller's empty copy and the root's",
       true,
       {{"ADA-3/APPANSI.ANS", ""}, {"appansi.ans", "menu of C:"}},
       "menu of C:"},
      {"the caller's own and the root's",
       true,
       {{"ADA-3/appansi.ans", "my menu"}, {"APPANSI.ANS", "menu of C:"}},
       "my menu"},
      {"an empty copy in each", true, {{"ADA-3/APPANSI.ANS", ""}, {"APPANSI.ANS", ""}}, ""},
      {"an empty spelling beside a real one",
       false,
       {{"APPANSI.ANS", ""}, {"appansi.ans", "menu"}},
       "menu"},
      {"an empty spelling beside a mixed one",
       false,
       {{"appansi.ans", ""}, {"AppAnsi.Ans", "menu"}},
       "menu"},
      {"two real spellings",
       false,
       {{"APPANSI.ANS", "capitals"}, {"appansi.ans", "small"}},
       "capitals"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(drive.Path())) fs::remove_all(entry.path());
    fs::create_directory(drive / "ADA-3");
    for (const auto& [name, bytes] : c.files) WriteFile(drive / name, bytes);
    auto run = c.door ? Caller("ADA-3") : std::make_unique<ProgramRun>(DosFiles::FromEnvironment());
    for (int pass = 0; pass < 2; ++pass) EXPECT_EQ(fileget(run->d, "appansi.ans"), c.drawn);
    EXPECT_TRUE(run->sys.createdEmpty.empty());
    // A blank menu is named after the end.
    EXPECT_EQ(run->sys.drawnEmpty.size(), c.drawn.empty() ? 1U : 0U);
  }
}

// A screen found nowhere is made empty where the caller is, and only there.
TEST_F(WhereFilesAreFound, AScreenFoundNowhereIsMadeEmptyInTheCurrentFolderOnly) {
  auto ada = Caller("ADA-3");
  EXPECT_EQ(fileget(ada->d, "app2an.ans"), "");
  EXPECT_TRUE(fs::exists(drive / "ADA-3" / "APP2AN.ANS"));
  EXPECT_FALSE(fs::exists(drive / "APP2AN.ANS"));
  EXPECT_EQ(ada->sys.createdEmpty, std::vector<services::Text>{"APP2AN.ANS"});
}

}  // namespace
}  // namespace grivelholm::dialogue
