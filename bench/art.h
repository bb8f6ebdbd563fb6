// Screen files for the benchmarks: dense generated art, files read whole, and the form a
// plain terminal program would send instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "dialogue/screen_files.h"
#include "platform/machine.h"

namespace grivelholm::bench {

// The largest screen file the program reads.
inline constexpr std::size_t FULL_SCREEN_FILE_BYTES = dialogue::MAX_SCREEN_FILE_BYTES;

// Exactly `size` bytes of colourful block art: every cell of every row has its own colour
// sequence, rows are 80 cells wide without line ends (so they wrap the same way on the PC
// console and on a terminal), and the art ends with its colours reset. The same seed always
// gives the same bytes.
std::string DenseArt(std::size_t size, std::uint32_t seed);

// The whole file; empty when it cannot be read.
std::string ReadArt(const std::filesystem::path& path);

// What `cat` of the art would send a UTF-8 terminal: the code page 437 text as UTF-8, escape
// sequences and the CR, LF and backspace controls unchanged.
std::string ArtAsUtf8(const std::string& ansi);

// The text screen after the console channel has sent the screen file `file` and its line end
// to the console driver, on `video` from `cursor`; both are updated.
void DrawWithConsole(const std::string& file, platform::VideoBuffer& video,
                     platform::CursorPosition& cursor);

}  // namespace grivelholm::bench
