/*
 * Makes uniquely named scratch directories that last as long as their TempDir object, and moves
 * whole files as raw bytes.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace grivelholm::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "grivelholm-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so afterwards pattern holds the real directory name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Errors land here instead of being thrown, since an exception leaving a destructor would end
  // the test program.
  std::error_code ignored;
  // Tests make files read-only; give the owner write access back so removal works.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // The iterator enters a directory only on the next increment, by which time this has made it
    // accessible.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // One check covers both steps: a failed open leaves the stream failed, and write then does
  // nothing.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool FileExists(const fs::path& path) {
  return fs::exists(path);
}

}  // namespace grivelholm::testing
