// Any byte stream through the console driver: the cursor never leaves the screen, and
// whatever state the stream leaves the parser in, one final byte ends it.
#include <cstddef>
#include <cstdint>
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
    console.Put(static_cast<std::uint8_t>(c), video, cursor);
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
  for (std::size_t i = 0; i < size; ++i) {
    console.Put(data[i], video, cursor);
    FUZZ_CHECK(OnScreen(cursor));
  }

  // A letter is a final byte inside a sequence, is swallowed after a lone ESC and is drawn
  // as text otherwise, so after it the driver reads plain text again and obeys sequences.
  PutAll(console, "x\x1b[0m", video, cursor);
  FUZZ_CHECK(console.Attribute() == grivelholm::platform::DEFAULT_ATTRIBUTE);
  PutAll(console, "\x1b[5;10H", video, cursor);
  FUZZ_CHECK((cursor == CursorPosition{5, 10}));
  PutAll(console, "\x1b[1;44;33mA", video, cursor);
  FUZZ_CHECK((video.At(5, 10).character == 'A' && video.At(5, 10).attribute == 0x1E));
  return 0;
}
