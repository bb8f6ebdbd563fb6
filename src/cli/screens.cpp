#include "cli/screens.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>

#include "cli/install_paths.h"

namespace grivelholm::cli {

namespace {

bool IsDirectory(const std::string& path) {
  struct stat status {};
  return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The build's copy, beside the program that runs: found from the program's own file, so
// that no path of the build is written into the program.
std::string BesideTheProgram() {
  std::array<char, 4096> path{};
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return {};
  std::string program(path.data(), static_cast<std::size_t>(length));
  const std::size_t slash = program.find_last_of('/');
  if (slash == std::string::npos) return {};
  return program.substr(0, slash) + "/share/grivelholm-apply";
}

}  // namespace

std::string SampleScreensDirectory() {
  const std::string installed(SAMPLE_SCREENS_DIR);
  if (IsDirectory(installed)) return installed;
  const std::string beside = BesideTheProgram();
  return IsDirectory(beside) ? beside : installed;
}

std::string ScreensDirectory() {
  if (const char* setting = getenv(SCREENS_SETTING)) return setting;
  return SampleScreensDirectory();
}

}  // namespace grivelholm::cli
