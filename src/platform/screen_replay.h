// The screen a screen file left, kept beside the console driver: the menu is drawn again at
// every wrong key, mostly from the same file over the same cleared screen, and drawing the
// same bytes from the same start can only leave what it left before.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/machine.h"

namespace grivelholm::platform {

// What decides how a screen file draws besides its bytes and the screen, and what drawing it
// leaves there: the cursor and the driver's modes.
struct ConsoleModes {
  CursorPosition cursor;
  std::uint16_t rendition = 0;  // the driver's graphic rendition, its colour included
  bool wrap = true;
  CursorPosition saved;
  friend bool operator==(const ConsoleModes&, const ConsoleModes&) = default;
};

// The last screen file drawn, the start it was drawn from and what it left. It knows nothing
// of the bytes' meaning: only that they are the same, and so are the cells and modes.
class ScreenReplay {
 public:
  // Asked before `file` is drawn from `video` and `modes`: when the last file drawn was these
  // bytes, from this very start, and its end was kept, puts that end in place (the screen,
  // every erasure of it the drawing made, the modes) and says so; the file is then not to
  // be read. Otherwise notes this start for Keep.
  bool Replay(std::span<const std::uint8_t> file, VideoBuffer& video, ConsoleModes& modes);
  // What drawing the file last asked about left; only when it left the driver at rest, as
  // a file that ends inside a sequence does not.
  void Keep(const VideoBuffer& video, const ConsoleModes& modes);

 private:
  struct Picture {
    VideoBuffer video;
    ConsoleModes modes;
    std::uint64_t wholeFills = 0;  // the screen's count, to tell whether drawing erased it all
  };

  std::vector<std::uint8_t> file_;
  Picture start_;
  Picture end_;
  bool known_ = false;  // end_ is what file_ left from start_
};

}  // namespace grivelholm::platform
