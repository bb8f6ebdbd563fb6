// The command line of the real binary: --help and --version need no terminal and make no
// file, an unknown option is refused in one line, plain arguments change nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/program_fixture.h"

namespace grivelholm::terminal {
namespace {

namespace fs = std::filesystem;

// The helper looks at the directory the run starts in, so a test that wants proof of no file must
// call it after the run and add none of its own.
class OptionsTest : public ProgramTest {
 protected:
  bool DirectoryIsEmpty() const { return fs::is_empty(dir.Path()); }
};

// One row of the table: name becomes the suffix of the test's name, and mustSay holds pieces that
// may stand anywhere in the output, in any order.
struct AnswerCase {
  const char* name;
  const char* option;
  std::vector<std::string> mustSay;
};

const AnswerCase ANSWERS[] = {
    {"LongHelp", "--help", {"Usage: grivelholm-apply", "man grivelholm-apply", "DEAD.TXT"}},
    {"ShortHelp", "-h", {"Usage: grivelholm-apply", "sample screens"}},
    {"LongVersion", "--version", {"grivelholm-apply 1."}},
    {"ShortVersion", "-V", {"grivelholm-apply 1."}},
};

class OptionAnswerTest : public OptionsTest, public ::testing::WithParamInterface<AnswerCase> {};

// Run without a controlling terminal, where starting the program proper fails.
TEST_P(OptionAnswerTest, PrintsToStandardOutputWithoutATerminalOrAFile) {
  const AnswerCase& c = GetParam();
  const DetachedRun run = RunWithoutTerminal("", dir.Path(), {c.option});
  EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << "\n" << run.err;
  EXPECT_EQ(run.err, "");
  for (const std::string& words : c.mustSay) {
    EXPECT_NE(run.out.find(words), std::string::npos) << words << " not in:\n" << run.out;
  }
  // A directory's path alone on its line is as long as the path of the build it names.
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    const bool directory = line.starts_with("  /") && std::filesystem::is_directory(line.substr(2));
    if (!directory) {
      EXPECT_LE(line.size(), 80U) << line;
    }
  }
  EXPECT_TRUE(DirectoryIsEmpty()) << "a file was made";
}

INSTANTIATE_TEST_SUITE_P(Options, OptionAnswerTest, ::testing::ValuesIn(ANSWERS),
                         [](const auto& c) { return std::string(c.param.name); });

// An answer that can't be written (a full disk, standard output closed) is no answer: the
// status says it failed and standard error says why.
TEST_F(OptionsTest, AnAnswerThatCantBeWrittenIsStatusOneAndSaysSo) {
  struct Case {
    const char* what;
    const char* option;
    bool closed;  // standard output closed, else on /dev/full
    const char* said;
  };
  const Case cases[] = {
      {"--version > /dev/full", "--version", false,
       "grivelholm-apply: the version can't be written to standard output: No space left on "
       "device\r\n"},
      {"--help > /dev/full", "--help", false,
       "grivelholm-apply: the help can't be written to standard output: No space left on "
       "device\r\n"},
      {"--help >&-", "--help", true,
       "grivelholm-apply: the help can't be written to standard output: Bad file descriptor\r\n"},
      {"-V >&-", "-V", true,
       "grivelholm-apply: the version can't be written to standard output: Bad file "
       "descriptor\r\n"},
  };
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionOptions o = Options();
    o.arguments = {c.option};
    if (c.closed) {
      o.closeStandardOutput = true;
    } else {
      o.stdoutFile = "/dev/full";
    }
    PtySession s(o);
    ASSERT_TRUE(s.WaitForExit());
    EXPECT_TRUE(s.Status()->ExitedWith(1)) << s.Status()->Describe();
    // Standard error is the terminal: the line is all it shows.
    EXPECT_EQ(s.Raw(), c.said);
  }
  EXPECT_TRUE(DirectoryIsEmpty()) << "a file was made";
}

TEST_F(OptionsTest, HelpNamesEverySettingOfTheManual) {
  const DetachedRun run = RunWithoutTerminal("", dir.Path(), {"--help"});
  for (const char* setting :
       {"GRIVELHOLM_DRIVE_C", "GRIVELHOLM_SCREENS", "GRIVELHOLM_CHARSET", "TERM", "NO_COLOR"}) {
    EXPECT_NE(run.out.find(setting), std::string::npos) << setting;
  }
}

// Installed or not, the directory the help sends a newcomer to is there and holds the
// screens, laid out as a drive C:.
TEST_F(OptionsTest, HelpNamesSampleScreensThatAreThere) {
  const DetachedRun run = RunWithoutTerminal("", dir.Path(), {"--help"});
  const std::string lead = "are in\n  ";
  const std::size_t at = run.out.find(lead);
  ASSERT_NE(at, std::string::npos) << run.out;
  const std::size_t from = at + lead.size();
  const fs::path samples = run.out.substr(from, run.out.find('\n', from) - from);
  EXPECT_TRUE(FindFile(samples, "appansi.ans").has_value()) << samples;
  EXPECT_TRUE(FindFile(samples, "app2an.ans").has_value()) << samples;
  EXPECT_TRUE(FindFile(samples / "TVK", "app2an.ans").has_value()) << samples;
}

TEST_F(OptionsTest, AnUnknownOptionIsOneLineNamingItAndStatusTwo) {
  PutOurMenu();
  // The last case is a known name with a value attached, which must be refused like the unknown
  // ones.
  for (const char* option : {"--frobnicate", "-x", "--help=all"}) {
    SCOPED_TRACE(option);
    // The plain word comes first, so the option has to be found behind an ordinary argument.
    const DetachedRun run = RunWithoutTerminal("", dir.Path(), {"plain", option});
    EXPECT_TRUE(run.status.ExitedWith(2)) << run.status.Describe();
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(option), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
    // For "bad\n" the newline is at 3 and the size is 4, so this holds. An empty text would hold
    // too, since both sides become npos, but the two searches above already fail on it.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not exactly one line: " << run.err;
  }
  EXPECT_FALSE(FindFile(dir.Path(), "DEAD.TXT").has_value());
}

TEST_F(OptionsTest, PlainArgumentsAreIgnored) {
  PutOurMenu();
  SessionOptions o = Options();
  // After "--" the word --help is a plain argument, so the menu must appear and not the help.
  o.arguments = {"menu", "c:\\tvk", "--", "--help"};
  auto s = Start(o);
  ASSERT_TRUE(WaitForOurMenu(*s));
  s->Send("E");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
  EXPECT_TRUE(ReminderShown(*s, 7));
}

}  // namespace
}  // namespace grivelholm::terminal
