// A door's start as a sysop meets it: a drop file that can't be read at once is refused at
// once, with its reason and before anything is drawn, whatever the path leads to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "terminal/program_fixture.h"

namespace grivelholm::terminal {
namespace {

namespace fs = std::filesystem;

class DoorStartTest : public ProgramTest {};

TEST_F(DoorStartTest, ADropFileThatIsNoRegularFileIsRefusedAtOnceWithItsReason) {
  TempDir nodes;
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* said;
  };
  const Case cases[] = {
      // Opened as a file, it would wait for a writer that never comes.
      {"a FIFO with no writer", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "a FIFO"},
      // Read as a file, it would be the caller's keys.
      {"a link to the terminal", [](const fs::path& p) { fs::create_symlink("/dev/tty", p); },
       "a character device"},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }, "a directory"},
      {"a file larger than any drop file",
       [](const fs::path& p) { WriteFile(p, "2\r\n" + std::string(100 * 1024, 'x')); },
       "larger than any drop file"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path drop = nodes / ("node" + std::to_string(++number)) / "DOOR32.SYS";
    fs::create_directories(drop.parent_path());
    c.make(drop);
    SessionOptions o = Options();
    o.arguments = {"--door", drop.string()};
    const Ended end = RunToEnd(o, "keys a caller typed\r");
    ASSERT_TRUE(end.exited);
    const PtySession& s = *end.session;
    EXPECT_TRUE(s.Status()->ExitedWith(2)) << s.Status()->Describe();
    // Nothing drawn: the terminal shows only the line discipline's echo of the keys.
    EXPECT_EQ(s.Raw().find('\x1b'), std::string::npos) << s.Raw();
    const std::string& said = end.said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_NE(said.find(drop.string()), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
  // No caller's folder was made for any of them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 0);
}

TEST_F(DoorStartTest, ANameReadsAlikeInEveryMessage) {
  // The sysop's board names a node's folder after its caller, Jöns, and a drop file there
  // says Jöns where its first line should be a number; a setting says Jöns too. Each message
  // spells the name as it was written, in UTF-8, and escapes only what a terminal acts on.
  const std::string name = "J\xc3\xb6ns";
  TempDir nodes;
  const fs::path drop = nodes / name / "DOOR32.SYS";
  fs::create_directories(drop.parent_path());
  WriteFile(drop, name + "\r\n");
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"the drop file",
       {"--door", drop.string()},
       {},
       {drop.string() + ": ", "its line 1 is \"" + name + "\""}},
      {"the charset setting",
       {},
       {{"GRIVELHOLM_CHARSET", name}},
       {"GRIVELHOLM_CHARSET=" + name + " is not"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionOptions o = Options();
    o.arguments = c.arguments;
    o.environment = c.environment;
    const Ended end = RunToEnd(o);
    ASSERT_TRUE(end.exited);
    EXPECT_TRUE(end.session->Status()->ExitedWith(2)) << end.session->Status()->Describe();
    const std::string& said = end.said;
    for (const std::string& part : c.said) EXPECT_NE(said.find(part), std::string::npos) << said;
    EXPECT_EQ(said.find("\\x"), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace grivelholm::terminal
