#include "art.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/ansi_console.h"
#include "platform/cp437.h"

namespace grivelholm::bench {

namespace {

constexpr char ESC = '\x1b';
// Reset sequences that pad art to its exact size stay this short, well inside any parser's
// bound on one sequence.
constexpr std::size_t LONGEST_PAD = 32;

// Fills the rest of `art` up to `size` with colour resets written with leading zeros
// ("ESC[000m"), which every console reads as a plain reset. Needs at least 3 bytes of room.
void PadWithResets(std::string& art, std::size_t size) {
  while (art.size() < size) {
    std::size_t room = size - art.size();
    std::size_t n = std::min(room, LONGEST_PAD);
    if (room - n > 0 && room - n < 3) n = room - 3;  // leave room for one more whole reset
    art += ESC;
    art += '[';
    art.append(n - 3, '0');
    art += 'm';
  }
}

// Block, shade and box glyphs, with a few letters, as scene art mixes them.
constexpr std::uint8_t GLYPHS[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, 0xDD, 0xDE, 0xFE,
                                   0xC4, 0xCD, 0xBA, 0xB3, 'G',  'r',  'v',  'H',  '#'};

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::string DenseArt(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);  // its output is fixed by the standard, so the art is too
  std::string art;
  art.reserve(size);
  art += "\x1b[H";  // start at the top left, wherever the cursor was
  std::string cell;
  for (;;) {
    const auto r = static_cast<std::uint32_t>(random());
    cell.clear();
    cell += ESC;
    cell += '[';
    cell += (r & 1) ? '1' : '0';
    if ((r >> 1) % 8 == 0) cell += ";5";
    cell += ";3";
    cell += static_cast<char>('0' + (r >> 4) % 8);
    cell += ";4";
    cell += static_cast<char>('0' + (r >> 7) % 8);
    cell += 'm';
    cell += static_cast<char>(GLYPHS[(r >> 10) % std::size(GLYPHS)]);
    // Keep room for at least one reset at the end.
    if (art.size() + cell.size() + 4 > size) break;
    art += cell;
  }
  PadWithResets(art, size);
  return art;
}

std::string ReadArt(const std::filesystem::path& path) {
  return ReadWhole(path);
}

std::string ArtAsUtf8(const std::string& ansi) {
  std::string out;
  out.reserve(ansi.size() * 2);
  enum { Text, Escape, Csi } state = Text;
  for (char c : ansi) {
    const auto b = static_cast<std::uint8_t>(c);
    switch (state) {
      case Text:
        if (b == ESC) {
          state = Escape;
          out += c;
        } else if (b == '\r' || b == '\n' || b == '\b' || b == '\t') {
          out += c;
        } else if (b != 0x07) {  // the console driver ignores the bell
          out += platform::Cp437ToUtf8(b);
        }
        break;
      case Escape:
        out += c;
        state = b == '[' ? Csi : Text;
        break;
      case Csi:
        out += c;
        if (b >= 0x40 && b <= 0x7E) state = Text;
        break;
    }
  }
  return out;
}

void DrawWithConsole(const std::string& file, platform::VideoBuffer& video,
                     platform::CursorPosition& cursor) {
  platform::AnsiConsole console;
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  console.WriteFile(bytes, video, cursor);
  static constexpr std::uint8_t LINE_END[] = {'\r', '\n'};
  console.Write(LINE_END, video, cursor);
}

}  // namespace grivelholm::bench
