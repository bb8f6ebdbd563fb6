/*
 * Checks how ParseOptions sorts a command line into help, version, an unknown option and a door
 * path, and what the usage and error texts contain. CASES feeds one parameterised test for
 * ordinary options. Door command lines have a table of their own, since they are judged by the
 * path and by a flag for a path left out.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace grivelholm::cli {
namespace {

struct Case {
  const char* name;
  std::vector<const char*> arguments;
  bool help;
  bool version;
  // The first option not recognised, spelled as given, or empty when there is none: "-x" "-y"
  // gives "-x".
  const char* unknown;
};

const Case CASES[] = {
    {"Nothing", {}, false, false, ""},
    {"PlainArgumentsAreIgnored", {"menu", "x.ans"}, false, false, ""},
    {"LongHelp", {"--help"}, true, false, ""},
    {"ShortHelp", {"-h"}, true, false, ""},
    {"LongVersion", {"--version"}, false, true, ""},
    {"ShortVersion", {"-V"}, false, true, ""},
    {"HelpAmongPlainArguments", {"x", "-h", "y"}, true, false, ""},
    {"UnknownLongOption", {"--colour"}, false, false, "--colour"},
    {"UnknownShortOption", {"-v"}, false, false, "-v"},
    {"AloneDashIsAnOption", {"-"}, false, false, "-"},
    {"OptionWithAValueIsUnknown", {"--help=all"}, false, false, "--help=all"},
    {"ShortOptionsDoNotCombine", {"-hV"}, false, false, "-hV"},
    {"FirstUnknownIsNamed", {"-x", "-y"}, false, false, "-x"},
    {"AfterDoubleDashNothingIsAnOption", {"--", "--help", "-x"}, false, false, ""},
};

class ParseOptionsTest : public ::testing::TestWithParam<Case> {};

TEST_P(ParseOptionsTest, ReadsTheCommandLine) {
  const Case& c = GetParam();
  const Options options = ParseOptions(c.arguments);
  EXPECT_EQ(options.help, c.help);
  EXPECT_EQ(options.version, c.version);
  EXPECT_EQ(options.unknown, c.unknown);
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Arguments, ParseOptionsTest, ::testing::ValuesIn(CASES),
                         [](const auto& c) { return std::string(c.param.name); });

// A board's door command line: the drop file after --door; the board's other arguments,
// options among them, are no concern of the program.
TEST(ParseOptions, ADoorCommandLineNamesTheDropFileAndTheRestIsIgnored) {
  struct DoorCase {
    std::vector<const char*> arguments;
    // No value means no door path was read, which covers both a missing --door and a --door with
    // nothing after it; withoutPath tells these apart.
    std::optional<std::string> door;
    bool withoutPath;
  };
  const DoorCase cases[] = {
      {{"--door", "/bbs/node1/DOOR32.SYS"}, "/bbs/node1/DOOR32.SYS", false},
      {{"-x", "1", "--door", "DOOR.SYS", "--help", "{node}"}, "DOOR.SYS", false},
      {{"--door=/bbs/DOOR32.SYS", "-v"}, "/bbs/DOOR32.SYS", false},
      {{"--door"}, std::nullopt, true},
      {{"--", "--door", "x"}, std::nullopt, false},
      {{"--doorway"}, std::nullopt, false},
  };
  for (const DoorCase& c : cases) {
    const Options options = ParseOptions(c.arguments);
    EXPECT_EQ(options.door, c.door);
    EXPECT_EQ(options.doorWithoutPath, c.withoutPath);
    // Once --door is seen, options on either side of it must leave no trace: the row with "-x"
    // before and "--help" after expects neither to be reported.
    if (options.door || options.doorWithoutPath) {
      EXPECT_EQ(options.unknown, "");
      EXPECT_FALSE(options.help);
    }
  }
  // The loop skips its last checks for this row, so the name is checked here: sharing the first
  // letters of --door is not enough.
  EXPECT_EQ(ParseOptions(std::vector<const char*>{"--doorway"}).unknown, "--doorway");
}

TEST(UsageText, FitsEightyColumnsAndNamesTheManual) {
  std::istringstream lines(UsageText());
  std::string line;
  while (std::getline(lines, line)) EXPECT_LE(line.size(), 80U) << line;
  EXPECT_NE(UsageText().find("man grivelholm-apply"), std::string::npos);
}

TEST(UnknownOptionText, NamesTheOptionAndPointsToHelp) {
  const std::string text = UnknownOptionText("--frobnicate");
  EXPECT_NE(text.find("--frobnicate"), std::string::npos);
  EXPECT_NE(text.find("--help"), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace grivelholm::cli
