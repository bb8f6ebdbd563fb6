// The command line: a few options around a program that otherwise reads none.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace grivelholm::cli {

inline constexpr std::string_view PROGRAM_NAME = "grivelholm-apply";

struct Options {
  bool help = false;
  bool version = false;
  // Set when an argument starting with '-' is none of ours: the program must not start.
  std::string unknown;
  // --door DROPFILE (or --door=DROPFILE): the program runs as a door of a bulletin board,
  // for the caller the board's drop file names. The rest of a door's command line is the
  // board's own and is ignored, options included.
  std::optional<std::string> door;
  bool doorWithoutPath = false;  // --door came last, with no drop file after it
};

// Reads the arguments after the program's name. Arguments that do not start with '-' (and
// everything after "--") are ignored, as the program always ignored them.
Options ParseOptions(std::span<const char* const> arguments);

// What --help prints: what the program does, its files, its settings, the sample screens.
std::string UsageText();
// What --version prints.
std::string VersionText();
// The one line for an option that is none of ours, without the program's name.
std::string UnknownOptionText(std::string_view option);

}  // namespace grivelholm::cli
