// Any byte stream through the console driver: the cursor never leaves the screen, the same
// stream handed over in runs (cut where the input's own bytes say) draws what it draws byte
// by byte, and whatever state the stream leaves the parser in, the next screen file is read
// from a clean start. Inputs with the lowest bit of their first byte set come announced as a
// screen file, so the metadata found at a file's end is exercised too, and sent again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz_check.h"
#include "platform/ansi_console.h"

namespace {

using grivelholm::platform::AnsiConsole;
using grivelholm::platform::CursorPosition;
using grivelholm::platform::VideoBuffer;

bool OnScreen(const CursorPosition& cursor) {
  return cursor.row >= 1 && cursor.row <= VideoBuffer::rows && cursor.column >= 1 &&
         cursor.column <= VideoBuffer::columns;
}

void PutAll(AnsiConsole& console, std::string_view bytes, VideoBuffer& video,
            CursorPosition& cursor) {
  for (char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    console.Write(std::span(&byte, 1), video, cursor);
    FUZZ_CHECK(OnScreen(cursor));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One buffer per process would carry state between inputs; a fresh one keeps runs
  // reproducible from the input alone.
  VideoBuffer video;
  CursorPosition cursor;
  AnsiConsole console;
  if (size > 0 && (data[0] & 1) != 0) console.BeginFile(std::span(data, size), video);
  for (std::size_t i = 0; i < size; ++i) {
    console.Write(std::span(data + i, 1), video, cursor);
    FUZZ_CHECK(OnScreen(cursor));
  }

  // In runs: each run as long as its first byte's low bits say, so inputs choose the cuts.
  VideoBuffer runVideo;
  CursorPosition runCursor;
  AnsiConsole runConsole;
  if (size > 0 && (data[0] & 1) != 0) runConsole.BeginFile(std::span(data, size), runVideo);
  for (std::size_t at = 0; at < size;) {
    const std::size_t run = std::min<std::size_t>(size - at, 1 + (data[at] & 0x3F));
    runConsole.Write(std::span(data + at, run), runVideo, runCursor);
    FUZZ_CHECK(OnScreen(runCursor));
    at += run;
  }
  FUZZ_CHECK(runCursor == cursor);
  FUZZ_CHECK(runConsole.Attribute() == console.Attribute());
  FUZZ_CHECK(runVideo.BrightBackgrounds() == video.BrightBackgrounds());
  for (int row = 1; row <= VideoBuffer::rows; ++row) {
    for (int column = 1; column <= VideoBuffer::columns; ++column) {
      FUZZ_CHECK(runVideo.At(row, column) == video.At(row, column));
    }
  }

  // The same file again over a cleared screen: what the driver draws from what it remembers
  // of the first time is what it draws from the bytes.
  if (size > 0 && (data[0] & 1) != 0) {
    for (VideoBuffer* screen : {&video, &runVideo})
      screen->Fill(grivelholm::platform::DEFAULT_ATTRIBUTE);
    cursor = runCursor = CursorPosition{};
    console.BeginFile({}, video);  // forgets the file
    console.BeginFile(std::span(data, size), video);
    for (std::size_t i = 0; i < size; ++i) console.Write(std::span(data + i, 1), video, cursor);
    runConsole.BeginFile(std::span(data, size), runVideo);
    runConsole.Write(std::span(data, size), runVideo, runCursor);
    FUZZ_CHECK(runCursor == cursor);
    FUZZ_CHECK(runConsole.Attribute() == console.Attribute());
    FUZZ_CHECK(runVideo.SameScreen(video));
  }

  // The next file: plain text and sequences are obeyed from its first byte, and bit 7
  // blinks again.
  constexpr std::string_view NEXT = "\x1b[0m\x1b[5;10H\x1b[1;44;33mA";
  console.BeginFile(std::span(reinterpret_cast<const std::uint8_t*>(NEXT.data()), NEXT.size()),
                    video);
  FUZZ_CHECK(!video.BrightBackgrounds());
  PutAll(console, NEXT, video, cursor);
  FUZZ_CHECK((cursor == CursorPosition{5, 11}));
  FUZZ_CHECK((video.At(5, 10).character == 'A' && video.At(5, 10).attribute == 0x1E));
  return 0;
}
