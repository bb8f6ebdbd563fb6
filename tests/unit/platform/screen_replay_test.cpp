#include "platform/screen_replay.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace grivelholm::platform {
namespace {

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

const std::string MENU = "\x1b[2J\x1b[5;10HMENU";

// What drawing MENU from a blank screen leaves, as a driver would keep it: its cells, a
// cleared screen counted, the cursor after it and a colour of its own.
void DrawnEnd(VideoBuffer& video, ConsoleModes& modes) {
  video.Fill(DEFAULT_ATTRIBUTE);
  for (int column = 10; column < 14; ++column) video.At(5, column) = Cell{'M', 0x1E};
  modes.cursor = CursorPosition{5, 14};
  modes.rendition = 0x21;
}

// Two passes over a blank screen: the first asks and keeps what drawing left, then `change`
// alters the second's start (or the file it asks about).
struct ReplayCase {
  const char* name;
  std::function<void(VideoBuffer&, ConsoleModes&, std::string&)> change;
  bool replayed;
};

TEST(ScreenReplay, TheSameBytesFromTheSameStartTakeBackWhatTheyLeftAndNothingElseDoes) {
  const std::vector<ReplayCase> cases = {
      {"the same file from the same start", [](VideoBuffer&, ConsoleModes&, std::string&) {}, true},
      {"another file", [](VideoBuffer&, ConsoleModes&, std::string& file) { file += "!"; }, false},
      {"the same file cut short",
       [](VideoBuffer&, ConsoleModes&, std::string& file) { file.pop_back(); }, false},
      {"a cell the file leaves alone",
       [](VideoBuffer& video, ConsoleModes&, std::string&) {
         video.At(20, 1) = Cell{'Q', 0x07};
       },
       false},
      {"bit 7 a bright background",
       [](VideoBuffer& video, ConsoleModes&, std::string&) { video.SetBrightBackgrounds(true); },
       false},
      {"another cursor",
       [](VideoBuffer&, ConsoleModes& modes, std::string&) { modes.cursor.column = 2; }, false},
      {"another colour",
       [](VideoBuffer&, ConsoleModes& modes, std::string&) { modes.rendition = 0x0F; }, false},
      {"wrap off", [](VideoBuffer&, ConsoleModes& modes, std::string&) { modes.wrap = false; },
       false},
      {"another saved cursor",
       [](VideoBuffer&, ConsoleModes& modes, std::string&) { modes.saved.row = 3; }, false},
  };
  for (const ReplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenReplay replay;
    VideoBuffer video;
    ConsoleModes modes;
    modes.rendition = 7;
    ASSERT_FALSE(replay.Replay(Bytes(MENU), video, modes)) << "a file never drawn";
    DrawnEnd(video, modes);
    replay.Keep(video, modes);
    VideoBuffer want = video;
    const ConsoleModes wantModes = modes;

    // The next pass: the screen cleared, the modes as at the first start.
    video.Fill(DEFAULT_ATTRIBUTE);
    modes = ConsoleModes{};
    modes.rendition = 7;
    std::string file = MENU;
    c.change(video, modes, file);
    const VideoBuffer start = video;
    const ConsoleModes startModes = modes;
    const std::uint64_t fills = video.WholeFills();
    const std::uint64_t generation = video.Generation();
    EXPECT_EQ(replay.Replay(Bytes(file), video, modes), c.replayed);
    if (c.replayed) {
      EXPECT_TRUE(video.SameScreen(want));
      EXPECT_EQ(modes, wantModes);
      EXPECT_EQ(video.WholeFills(), fills + 1) << "the presenter must see the erased screen";
      EXPECT_GT(video.Generation(), generation) << "the presenter must look again";
    } else {
      EXPECT_TRUE(video.SameScreen(start)) << "a start not taken back is left as it is";
      EXPECT_EQ(modes, startModes);
    }
  }
}

// A file whose drawing was not kept (it ended inside a sequence) is read again, however alike
// its start.
TEST(ScreenReplay, AFileWhoseEndWasNotKeptIsNeverTakenBack) {
  ScreenReplay replay;
  VideoBuffer video;
  ConsoleModes modes;
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    EXPECT_FALSE(replay.Replay(Bytes(MENU), video, modes));
  }
}

// Only the last file is known: another in between has the first read anew.
TEST(ScreenReplay, AnotherFileInBetweenHasTheFirstReadAnew) {
  ScreenReplay replay;
  VideoBuffer video;
  ConsoleModes modes;
  ASSERT_FALSE(replay.Replay(Bytes(MENU), video, modes));
  replay.Keep(video, modes);
  ASSERT_FALSE(replay.Replay(Bytes("FORM"), video, modes));
  replay.Keep(video, modes);
  EXPECT_FALSE(replay.Replay(Bytes(MENU), video, modes));
  replay.Keep(video, modes);
  EXPECT_TRUE(replay.Replay(Bytes(MENU), video, modes));
}

}  // namespace
}  // namespace grivelholm::platform
