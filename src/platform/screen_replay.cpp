#include "platform/screen_replay.h"

#include <algorithm>

namespace grivelholm::platform {

bool ScreenReplay::Replay(std::span<const std::uint8_t> file, VideoBuffer& video,
                          ConsoleModes& modes) {
  const bool sameFile = std::equal(file.begin(), file.end(), file_.begin(), file_.end());
  if (!sameFile) file_.assign(file.begin(), file.end());
  if (!sameFile || !known_ || !video.SameScreen(start_.video) || !(modes == start_.modes)) {
    start_ = Picture{video, modes, video.WholeFills()};
    known_ = false;
    return false;
  }
  // The presenter counts the screens erased whole, as drawing would have erased them; the
  // cells filled are then overwritten by the end's.
  for (std::uint64_t n = start_.wholeFills; n != end_.wholeFills; ++n) {
    video.Fill(DEFAULT_ATTRIBUTE);
  }
  video.ShowScreenOf(end_.video);
  modes = end_.modes;
  return true;
}

void ScreenReplay::Keep(const VideoBuffer& video, const ConsoleModes& modes) {
  end_ = Picture{video, modes, video.WholeFills()};
  known_ = true;
}

}  // namespace grivelholm::platform
