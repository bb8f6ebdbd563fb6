// What a caller waits for: the bytes the renderer sends to paint each screen file onto a
// cleared terminal, beside the file's own size and an estimate of the fewest bytes that
// paint the same screen, with the time those bytes take over a modem line. Run by
// bench/run_all; with directories as arguments, the art files found there instead.
//
// The estimate is this program's own count, made apart from the renderer: the cells that
// differ from the cleared terminal, one glyph each, plus the shortest colour change and
// cursor move each of them needs (the fixed start of a paint, the clear and the modes it
// sets, counted as the renderer sends them).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "art.h"
#include "platform/cp437.h"
#include "platform/host/terminal_screen.h"
#include "platform/host/terminal_styles.h"
#include "platform/machine.h"

namespace {

namespace platform = grivelholm::platform;
namespace host = grivelholm::platform::host;

// How a terminal of each kind is painted.
enum class Kind : std::uint8_t {
  Door,       // a BBS caller: 16 colours as plain SGR, code page 437
  TrueColor,  // a local terminal with 24-bit colour, UTF-8
  XtermC,     // TERM=xterm LANG=C: 8 colours, ASCII with xterm's line-drawing set
};

struct Way {
  Kind kind;
  const char* name;
  // The goals: at most `estimateGoal` times the estimate, and for a door at most the file.
  double estimateGoal;
  bool withinFile;
};
constexpr std::array<Way, 3> WAYS = {{
    {Kind::Door, "door (BBS, CP437)", 1.25, true},
    {Kind::TrueColor, "truecolour UTF-8", 1.25, false},
    {Kind::XtermC, "TERM=xterm LANG=C", 1.25, false},
}};

// xterm's line-drawing set as its terminal description gives it (acsc, smacs, rmacs).
const host::LineDrawingSet XTERM_LINES{"``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~",
                                       "\x1b(0", "\x1b(B", ""};

host::ScreenRenderer RendererFor(Kind kind) {
  switch (kind) {
    case Kind::Door:
      return host::ScreenRenderer(host::ColorMode::Bbs, host::Charset::Cp437, {},
                                  {.bbsTerminal = true});
    case Kind::TrueColor:
      return host::ScreenRenderer(host::ColorMode::TrueColor, host::Charset::Utf8);
    case Kind::XtermC:
      break;
  }
  return host::ScreenRenderer(host::ColorMode::Ansi8, host::Charset::Ascii, XTERM_LINES);
}

// ---------------------------------------------------------------- the estimate

constexpr std::uint8_t FULL_BLOCK = 0xDB;

bool Blank(std::uint8_t byte) {
  return byte == 0x00 || byte == 0x20 || byte == 0xFF;
}

int Digits(int n) {
  return n >= 100 ? 3 : n >= 10 ? 2 : 1;
}

// A cell as the terminal must show it: the SGR colour parameters' numbers, and the switches.
struct Look {
  int fg = -1;  // -1: the terminal's own colour (after a reset)
  int bg = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

class Estimate {
 public:
  explicit Estimate(Kind kind) : kind_(kind) {}

  std::size_t Of(const platform::VideoBuffer& video) {
    bright_ = video.BrightBackgrounds();
    // ESC[0m ESC[H ESC[2J, the cursor hidden; a door also says what bit 7 means.
    std::size_t bytes = 4 + 3 + 4 + 6 + (kind_ == Kind::Door ? 6 : 0);
    have_ = Cleared();
    known_ = true;
    row_ = 1;
    column_ = 1;
    lineSet_ = false;
    for (int row = 1; row <= platform::SCREEN_ROWS; ++row) {
      for (int column = 1; column <= platform::SCREEN_COLUMNS; ++column) {
        const platform::Cell cell = video.At(row, column);
        Look want = LookOf(cell);
        if (kind_ == Kind::Door && Blank(cell.character) && !want.reverse && want.bg == 0) {
          continue;  // the cleared terminal shows it already
        }
        bytes += Move(row, column);
        if (kind_ == Kind::Door && Blank(cell.character) && !want.reverse) {
          // An unseen foreground need not change.
          want.fg = have_.fg;
          want.bold = have_.bold;
        }
        bytes += Change(have_, want);
        have_ = want;
        bytes += Glyph(cell.character);
        if (column < platform::SCREEN_COLUMNS) {
          column_ = column + 1;
        } else {
          known_ = false;  // the wrap at the last column differs between terminals
        }
        // The bottom right cell of a terminal that wraps at once: written one to the left,
        // then a blank inserted before it, and its neighbour written again.
        if (kind_ == Kind::Door && row == platform::SCREEN_ROWS &&
            column == platform::SCREEN_COLUMNS) {
          bytes += 3 + 3 + 1;
        }
      }
    }
    return bytes;
  }

 private:
  Look Cleared() const { return kind_ == Kind::Door ? Look{7, 0} : Look{}; }

  Look LookOf(const platform::Cell& cell) const {
    const int fg = cell.attribute & 0x0F;
    const int bg = (cell.attribute >> 4) & (bright_ ? 0x0F : 0x07);
    const bool bit7 = (cell.attribute & 0x80) != 0;
    constexpr int ANSI_OF_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    switch (kind_) {
      case Kind::Door:
        // Bit 7 is 5 either way: blink, or the bright background of the iCE mode.
        return Look{ANSI_OF_PC[fg & 7], ANSI_OF_PC[bg & 7], fg >= 8, bit7, false};
      case Kind::TrueColor:
        return Look{fg, bg, false, !bright_ && bit7, false};
      case Kind::XtermC:
        break;
    }
    return Look{ANSI_OF_PC[fg & 7], ANSI_OF_PC[bg & 7], fg >= 8, !bright_ && bit7,
                cell.character == FULL_BLOCK};
  }

  // The length of a colour's SGR parameter.
  std::size_t ColourLength(int colour) const {
    if (kind_ != Kind::TrueColor) return 2;  // 3x, 4x
    const std::uint32_t rgb = host::VGA_PALETTE[static_cast<std::size_t>(colour)];
    return 5 +
           static_cast<std::size_t>(Digits(static_cast<int>(rgb >> 16 & 0xFF)) +
                                    Digits(static_cast<int>(rgb >> 8 & 0xFF)) +
                                    Digits(static_cast<int>(rgb & 0xFF))) +
           2;  // 38;2;r;g;b
  }

  // The shortest SGR from `from` to `to`: the parameters that differ, or a reset and those
  // that are not the reset's.
  std::size_t Change(const Look& from, const Look& to) const {
    std::size_t differ = 0;
    if (from.fg != to.fg) differ += ColourLength(to.fg) + 1;
    if (from.bg != to.bg) differ += ColourLength(to.bg) + 1;
    if (from.bold != to.bold) differ += to.bold ? 2 : 3;
    if (from.blink != to.blink) differ += to.blink ? 2 : 3;
    if (from.reverse != to.reverse) differ += to.reverse ? 2 : 3;
    if (differ == 0) return 0;
    const Look reset = Cleared();
    std::size_t fresh = 2;  // "0;"
    if (to.fg != reset.fg) fresh += ColourLength(to.fg) + 1;
    if (to.bg != reset.bg) fresh += ColourLength(to.bg) + 1;
    fresh += (to.bold ? 2 : 0) + (to.blink ? 2 : 0) + (to.reverse ? 2 : 0);
    return 2 + std::min(differ, fresh);  // ESC [ ... m, less the first ';'
  }

  static std::size_t Forward(int columns) { return columns == 1 ? 3 : 3 + Digits(columns); }

  // The shortest way to (row, column) from where the cursor is.
  std::size_t Move(int row, int column) {
    std::size_t best = column == 1 ? (row == 1 ? 3 : 3 + Digits(row))
                                   : 4 + static_cast<std::size_t>(Digits(row) + Digits(column));
    if (known_ && row == row_) {
      if (column == column_) {
        best = 0;
      } else if (column > column_) {
        best = std::min(best, Forward(column - column_));
        // Blanks written over blanks, where the colours they take are the cleared ones.
        if (kind_ == Kind::Door && !have_.reverse && have_.bg == 0) {
          best = std::min(best, static_cast<std::size_t>(column - column_));
        }
      }
    } else if (known_ && row == row_ + 1 && kind_ == Kind::Door) {
      best = std::min(best, 2 + (column > 1 ? Forward(column - 1) : 0));  // CR LF
    } else if (known_ && row > row_ && column == column_) {
      best = std::min(best, Forward(row - row_));  // down
    }
    known_ = true;
    row_ = row;
    column_ = column;
    return best;
  }

  std::size_t Glyph(std::uint8_t byte) {
    switch (kind_) {
      case Kind::Door:
        return 1;
      case Kind::TrueColor:
        return platform::Cp437ToUtf8(byte).size();
      case Kind::XtermC:
        break;
    }
    // A blank is the same in either set.
    if (Blank(byte)) return 1;
    const bool line = platform::Cp437ToLineDrawing(byte) != '\0';
    std::size_t bytes = 1;
    if (line != lineSet_) bytes += 3;  // ESC ( 0 or ESC ( B
    lineSet_ = line;
    return bytes;
  }

  Kind kind_;
  bool bright_ = false;
  Look have_;
  bool known_ = true;
  int row_ = 1;
  int column_ = 1;
  bool lineSet_ = false;
};

// ---------------------------------------------------------------- the files

struct ArtFile {
  std::string name;
  std::string bytes;
  bool file = true;  // false: a screen the program draws, whose size is no file's
};

std::vector<ArtFile> ArtIn(const std::vector<std::filesystem::path>& places) {
  std::vector<ArtFile> files;
  for (const std::filesystem::path& place : places) {
    std::error_code error;
    if (std::filesystem::is_regular_file(place, error)) {
      files.push_back({place.filename().string(), grivelholm::bench::ReadArt(place)});
      continue;
    }
    if (!std::filesystem::is_directory(place, error)) continue;  // absent: nothing to paint
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(place, error)) {
      const std::string extension = entry.path().extension().string();
      if (entry.is_regular_file() && (extension == ".ans" || extension == ".ANS")) {
        found.push_back(entry.path());
      }
    }
    std::sort(found.begin(), found.end());
    for (const auto& path : found) {
      files.push_back({path.filename().string(), grivelholm::bench::ReadArt(path)});
    }
  }
  return files;
}

double Seconds(std::size_t bytes, int bitsPerSecond) {
  // Eight data bits, a start and a stop bit.
  return static_cast<double>(bytes) * 10.0 / bitsPerSecond;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> places;
  for (int i = 1; i < argc; ++i) places.emplace_back(argv[i]);
  if (places.empty()) {
    places = {GRIVELHOLM_SAMPLE_ART_DIR "/appansi.ans", GRIVELHOLM_SAMPLE_ART_DIR "/app2an.ans",
              GRIVELHOLM_TEST_DATA_DIR "/art", GRIVELHOLM_TEST_DATA_DIR "/third-party-art"};
  }
  std::vector<ArtFile> files;
  if (argc == 1) {
    // The first screen of all, drawn by the program itself: one line of the report.
    files.push_back({"(the report's first line)", "\xFE  Processor: 80486\r\n", false});
  }
  for (ArtFile& file : ArtIn(places)) files.push_back(std::move(file));
  if (files.empty()) {
    std::fprintf(stderr, "paint_bench: no art found\n");
    return 2;
  }
  bool allMet = true;
  for (const Way& way : WAYS) {
    std::printf("\n### Painting each screen file onto a cleared terminal: %s\n\n", way.name);
    std::printf("Goal: at most %.2fx the estimate%s.\n\n", way.estimateGoal,
                way.withinFile ? ", and at most the file's own size" : "");
    std::printf(
        "| File | Bytes sent | File's size | Estimate (floor) | Sent / estimate | "
        "At 9600 bit/s | At 33600 bit/s | |\n|---|---|---|---|---|---|---|---|\n");
    std::size_t totalSent = 0;
    std::size_t totalEstimate = 0;
    double worst = 0;
    int painted = 0;
    for (const ArtFile& file : files) {
      if (file.bytes.size() > grivelholm::bench::FULL_SCREEN_FILE_BYTES) {
        std::printf("| %s | - | %zu | - | - | - | - | larger than a screen file can be |\n",
                    file.name.c_str(), file.bytes.size());
        continue;
      }
      platform::VideoBuffer video;
      platform::CursorPosition cursor;
      grivelholm::bench::DrawWithConsole(file.bytes, video, cursor);
      host::ScreenRenderer renderer = RendererFor(way.kind);
      const std::size_t sent = renderer.Draw(video, cursor, false, host::TerminalSize{}).size();
      const std::size_t estimate = Estimate(way.kind).Of(video);
      const double ratio = static_cast<double>(sent) / static_cast<double>(estimate);
      const bool met =
          ratio <= way.estimateGoal && (!way.withinFile || !file.file || sent <= file.bytes.size());
      allMet = allMet && met;
      totalSent += sent;
      totalEstimate += estimate;
      worst = std::max(worst, ratio);
      ++painted;
      const std::string size = file.file ? std::to_string(file.bytes.size()) : "-";
      std::printf("| %s | %zu | %s | %zu | %.2fx | %.2f s | %.2f s | %s |\n", file.name.c_str(),
                  sent, size.c_str(), estimate, ratio, Seconds(sent, 9600), Seconds(sent, 33600),
                  met ? "met" : "**missed**");
    }
    std::printf("\n%s: %d screens, %.2fx the estimate overall, %.2fx at worst\n", way.name, painted,
                static_cast<double>(totalSent) / static_cast<double>(totalEstimate), worst);
  }
  return allMet ? 0 : 1;
}
