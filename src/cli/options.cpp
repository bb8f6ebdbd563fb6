/*
 * Turns the command line into an Options value and builds the texts for help, version and an
 * unknown option. ParseOptions goes through the arguments twice: the first pass looks only for the
 * door option, which overrides everything else, and the second matches the remaining options
 * against a table of names. The text functions return strings and print nothing.
 */
#include "cli/options.h"

#include <array>

#include "cli/install_paths.h"
#include "cli/screens.h"

namespace grivelholm::cli {

namespace {

struct OptionName {
  std::string_view longName;
  std::string_view shortName;  // empty when there is none
  // A pointer to a member, so the parse loop can set the right flag without a branch for each
  // option.
  bool Options::*flag;
};

// Takes the drop file's path after it; handled apart from the flags below.
constexpr std::string_view DOOR_OPTION = "--door";

// A new option is one row here and one line in UsageText.
constexpr std::array OPTION_NAMES = {
    OptionName{"--help", "-h", &Options::help},
    OptionName{"--version", "-V", &Options::version},
};

}  // namespace

Options ParseOptions(std::span<const char* const> arguments) {
  Options options;
  // This pass must come first: "-x --door F" has to give a door, not the unknown option "-x".
  // Returning from inside it leaves every later argument unread.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // A null argument becomes an empty word, which matches nothing; a string_view must not be
    // built from a null pointer.
    const std::string_view word = arguments[i] == nullptr ? "" : arguments[i];
    if (word == "--") break;
    if (word == DOOR_OPTION) {
      Options door;
      // The next argument is taken as the path whatever it looks like, so "--door --help" names a
      // drop file called "--help".
      if (i + 1 < arguments.size() && arguments[i + 1] != nullptr) {
        door.door = arguments[i + 1];
      } else {
        door.doorWithoutPath = true;
      }
      return door;
    }
    // The '=' is required, so "--doorway" is left to the second pass and ends up unknown.
    // "--door=" gives a door with an empty path, and doorWithoutPath stays false.
    if (word.starts_with(DOOR_OPTION) && word.substr(DOOR_OPTION.size()).starts_with('=')) {
      Options door;
      door.door = std::string(word.substr(DOOR_OPTION.size() + 1));
      return door;
    }
  }
  for (const char* argument : arguments) {
    const std::string_view word = argument == nullptr ? "" : argument;
    if (word == "--") break;
    // Plain and empty words are skipped, but a lone "-" gets past this test and is reported as
    // unknown.
    if (!word.starts_with('-')) continue;
    bool known = false;
    for (const OptionName& name : OPTION_NAMES) {
      if (word == name.longName || (!name.shortName.empty() && word == name.shortName)) {
        // Reads as options.*(name.flag): the flag is picked from the table row, then applied to
        // this Options.
        options.*name.flag = true;
        known = true;
      }
    }
    if (!known) {
      // The first unknown option ends the parse, but flags set before it stay: "-h -x -V" gives
      // help and unknown "-x", with version still false.
      options.unknown = word;
      break;
    }
  }
  return options;
}

std::string UsageText() {
  // A std::string, because the chain of + below needs one to start from a literal.
  const std::string name(PROGRAM_NAME);
  return "Usage: " + name +
         " [--help | --version | --door DROPFILE]\n"
         "\n"
         "The membership application of the Grivelholm art group: a short report, an\n"
         "ANSI-art menu and an ANSI-art form on an 80 x 25 text screen (80 x 24 will\n"
         "do). The key D (or M, P, R, A, C) opens the form, E ends the program.\n"
         "\n"
         "Reads appansi.ans (the menu) and app2an.ans (the form) in the current\n"
         "directory, and C:\\TVK\\APP2AN.ANS for the keys M, P, R, A and C; a screen\n"
         "that drive C: lacks is read from the sample screens, and one found nowhere is\n"
         "created empty. Writes the thirteen answers to DEAD.TXT in the current\n"
         "directory, as code page 437 text.\n"
         "\n"
         "Settings, from the environment:\n"
         "  GRIVELHOLM_DRIVE_C  the directory that is drive C: (the start directory)\n"
         "  GRIVELHOLM_SCREENS  where screens drive C: lacks are read (the samples)\n"
         "  GRIVELHOLM_CHARSET  utf-8, ascii or cp437 (else from the locale, LANG)\n"
         "  TERM, COLORTERM, NO_COLOR, ESCDELAY: the terminal, its colours, Esc's wait\n"
         "  GRIVELHOLM_IDLE_SECONDS  a door's wait for its caller's next key (600)\n"
         "\n"
         "The sample screens, laid out as a drive C:, are in\n"
         "  " +
         SampleScreensDirectory() +
         "\n"
         "Start the program in a directory of your own: DEAD.TXT is written there.\n"
         "\n"
         "Options:\n"
         "  -h, --help     print this help and exit\n"
         "  -V, --version  print the name and version and exit\n"
         "  --door DROPFILE  run as a door of a bulletin board for the caller that the\n"
         "                 board's DOOR32.SYS or DOOR.SYS names; answers go to DEAD.TXT\n"
         "                 in a directory of their own on drive C:\n"
         "\n"
         "The manual: man " +
         name + "\n";
}

std::string VersionText() {
  return std::string(PROGRAM_NAME) + " " + std::string(PROGRAM_VERSION) + "\n";
}

// Has no line end, unlike the help and version texts.
std::string UnknownOptionText(std::string_view option) {
  return "unknown option " + std::string(option) + "; " + std::string(PROGRAM_NAME) +
         " --help lists the options";
}

}  // namespace grivelholm::cli
