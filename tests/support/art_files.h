// Where the tests' screen files are: our own, made by tests/data/art/make_fixtures.py, and
// third-party scene art, kept apart because its authors stated no licence for it. A tree may
// come without the third-party art (a source package leaves it out); what reads it is then
// skipped, and our own files catch the same faults.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace grivelholm::testing {

// Our own screen files, in tests/data/art/.
inline std::filesystem::path FixtureArt(std::string_view name) {
  return std::filesystem::path(GRIVELHOLM_TEST_DATA_DIR) / "art" / name;
}
// The cells one of them must leave when shown as the menu (tests/data/screens/NAME.cells,
// read off its bytes by tools/screen_cells.py).
inline std::filesystem::path FixtureScreen(std::string_view name) {
  return std::filesystem::path(GRIVELHOLM_TEST_DATA_DIR) / "screens" / name;
}

// The third-party scene art and its cells (its SOURCES file names each file's origin).
inline std::filesystem::path ThirdPartyArt(std::string_view name) {
  return std::filesystem::path(GRIVELHOLM_TEST_DATA_DIR) / "third-party-art" / name;
}
inline std::filesystem::path ThirdPartyScreen(std::string_view name) {
  return std::filesystem::path(GRIVELHOLM_TEST_DATA_DIR) / "third-party-art" / "screens" / name;
}
inline bool HaveThirdPartyArt() {
  return std::filesystem::is_directory(ThirdPartyArt(""));
}
// The reason a test that reads it gives for being skipped.
inline constexpr const char* NO_THIRD_PARTY_ART =
    "tests/data/third-party-art/ is not in this tree (third-party scene art is left out of "
    "source packages); our own fixtures in tests/data/art/ test the same";

// A whole file's bytes; empty when it cannot be read.
inline std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The cells a screen file must leave when shown as the menu, as tools/screen_cells.py read
// them off the file's bytes: each a CP437 byte and an attribute, what bit 7 means, and
// where the cursor ends.
struct ScreenCells {
  bool complete = false;  // 25 rows of 80 cells were read
  bool brightBackgrounds = false;
  int cursorRow = 0;
  int cursorColumn = 0;
  std::array<std::array<std::uint16_t, 80>, 25> cells{};  // byte << 8 | attribute

  std::uint16_t At(int row, int column) const {
    return cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
  }
  int CellsWithBit7() const {
    int count = 0;
    for (const auto& row : cells) {
      for (std::uint16_t cell : row) count += (cell & 0x80) != 0 ? 1 : 0;
    }
    return count;
  }
};

inline ScreenCells ReadScreenCells(const std::filesystem::path& path) {
  std::ifstream in(path);
  ScreenCells screen;
  std::string line;
  std::size_t row = 0;
  bool rowsWhole = true;
  while (std::getline(in, line)) {
    if (line.starts_with("#")) {
      // "# bit7 blink|bright-background cursor ROW COLUMN"
      std::istringstream words(line.substr(1));
      std::string bit7, bitMeaning, cursor;
      words >> bit7 >> bitMeaning >> cursor >> screen.cursorRow >> screen.cursorColumn;
      screen.brightBackgrounds = bitMeaning == "bright-background";
      continue;
    }
    if (row >= screen.cells.size() || line.size() != 320) {
      rowsWhole = false;
      break;
    }
    for (std::size_t column = 0; column < 80; ++column) {
      screen.cells[row][column] =
          static_cast<std::uint16_t>(std::stoul(line.substr(column * 4, 4), nullptr, 16));
    }
    ++row;
  }
  screen.complete = rowsWhole && row == screen.cells.size() && screen.cursorRow > 0;
  return screen;
}

}  // namespace grivelholm::testing
