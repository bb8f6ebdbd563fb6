// Files and folders for tests: a temporary directory removed with its contents, and whole-file
// reads and writes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace grivelholm::testing {

// A fresh directory below the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, std::string_view bytes);
// The whole file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
bool FileExists(const std::filesystem::path& path);

}  // namespace grivelholm::testing
