// Any byte stream through the console driver: the cursor never leaves the screen, the same
// stream handed over in runs (cut where the input's own bytes say) draws what it draws byte
// by byte, and whatever state the stream leaves the parser in, the next screen file is read
// from a clean start. Inputs with the lowest bit of their first byte set are also drawn as a
// screen file, so the metadata found at a file's end is exercised too, and drawn again over
// the same start.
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

// Back to the start a fresh driver has, from whatever state: an end-of-file mark ends any
// sequence, then the colour, wrap and saved cursor are set as at first.
constexpr std::string_view FRESH_MODES = "\x1a\x1b[0m\x1b[?7h\x1b[1;1H\x1b[s";

void WriteFile(AnsiConsole& console, std::span<const std::uint8_t> file, VideoBuffer& video,
               CursorPosition& cursor) {
  console.WriteFile(file, video, cursor);
  FUZZ_CHECK(OnScreen(cursor));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One buffer per process would carry state between inputs; a fresh one keeps runs
  // reproducible from the input alone.
  VideoBuffer video;
  CursorPosition cursor;
  AnsiConsole console;
  for (std::size_t i = 0; i < size; ++i) {
    console.Write(std::span(data + i, 1), video, cursor);
    FUZZ_CHECK(OnScreen(cursor));
  }

  // In runs: each run as long as its first byte's low bits say, so inputs choose the cuts.
  VideoBuffer runVideo;
  CursorPosition runCursor;
  AnsiConsole runConsole;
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

  // As a screen file, then again over a cleared screen with the first start's modes: what a
  // driver draws from what it remembers of the first time is what a driver that forgot it
  // draws from the bytes, every erasure of the screen included.
  if (size > 0 && (data[0] & 1) != 0) {
    const std::span file(data, size);
    const std::span fresh(reinterpret_cast<const std::uint8_t*>(FRESH_MODES.data()),
                          FRESH_MODES.size());
    VideoBuffer again;
    VideoBuffer anew;
    CursorPosition againCursor;
    CursorPosition anewCursor;
    AnsiConsole remembering;
    AnsiConsole forgetting;
    WriteFile(remembering, file, again, againCursor);
    WriteFile(forgetting, file, anew, anewCursor);
    again.Fill(grivelholm::platform::DEFAULT_ATTRIBUTE);
    anew.Fill(grivelholm::platform::DEFAULT_ATTRIBUTE);
    remembering.Write(fresh, again, againCursor);
    forgetting.Write(fresh, anew, anewCursor);
    WriteFile(forgetting, {}, anew, anewCursor);  // forgets the file
    const std::uint64_t againFills = again.WholeFills();
    const std::uint64_t anewFills = anew.WholeFills();
    WriteFile(remembering, file, again, againCursor);
    WriteFile(forgetting, file, anew, anewCursor);
    FUZZ_CHECK(againCursor == anewCursor);
    FUZZ_CHECK(remembering.Attribute() == forgetting.Attribute());
    FUZZ_CHECK(again.SameScreen(anew));
    FUZZ_CHECK(again.WholeFills() - againFills == anew.WholeFills() - anewFills);
  }

  // The next file: plain text and sequences are obeyed from its first byte, and bit 7
  // blinks again.
  constexpr std::string_view NEXT = "\x1b[0m\x1b[5;10H\x1b[1;44;33mA";
  WriteFile(console, std::span(reinterpret_cast<const std::uint8_t*>(NEXT.data()), NEXT.size()),
            video, cursor);
  FUZZ_CHECK(!video.BrightBackgrounds());
  FUZZ_CHECK((cursor == CursorPosition{5, 11}));
  FUZZ_CHECK((video.At(5, 10).character == 'A' && video.At(5, 10).attribute == 0x1E));
  return 0;
}
