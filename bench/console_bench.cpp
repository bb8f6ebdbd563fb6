// Micro-benchmarks of the two ends of drawing: the console driver turning a full screen file
// into cells of the video buffer, and the renderer turning the video buffer into the bytes
// a terminal is sent (all of it, or one changed cell as for an echoed key).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "art.h"
#include "platform/ansi_console.h"
#include "platform/cp437.h"
#include "platform/host/terminal_screen.h"
#include "platform/machine.h"

namespace {

using grivelholm::bench::FULL_SCREEN_FILE_BYTES;
namespace platform = grivelholm::platform;

void DriveConsole(benchmark::State& state, const std::string& art) {
  if (art.empty()) {
    state.SkipWithError("no art");
    return;
  }
  platform::VideoBuffer video;
  for (auto _ : state) {
    platform::AnsiConsole console;
    platform::CursorPosition cursor;
    for (char c : art) console.Put(static_cast<std::uint8_t>(c), video, cursor);
    benchmark::DoNotOptimize(video);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(art.size()));
}

void BM_ConsoleDenseArt(benchmark::State& state) {
  DriveConsole(state, grivelholm::bench::DenseArt(FULL_SCREEN_FILE_BYTES, 1));
}
BENCHMARK(BM_ConsoleDenseArt);

void BM_ConsoleCorpusArt(benchmark::State& state) {
  DriveConsole(state,
               grivelholm::bench::FolderArt(std::string(GRIVELHOLM_SHARED_DIR) + "/art-corpus",
                                            FULL_SCREEN_FILE_BYTES, 0));
}
BENCHMARK(BM_ConsoleCorpusArt);

// The glyph lookup that every cell sent to the terminal goes through.
void BM_Cp437ToUtf8Screen(benchmark::State& state) {
  std::size_t total = 0;
  for (auto _ : state) {
    for (int cell = 0; cell < platform::SCREEN_ROWS * platform::SCREEN_COLUMNS; ++cell) {
      total += platform::Cp437ToUtf8(static_cast<std::uint8_t>(cell)).size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * platform::SCREEN_ROWS *
                          platform::SCREEN_COLUMNS);
}
BENCHMARK(BM_Cp437ToUtf8Screen);

platform::VideoBuffer DenseScreen() {
  platform::VideoBuffer video;
  platform::CursorPosition cursor;
  grivelholm::bench::DrawWithConsole(grivelholm::bench::DenseArt(FULL_SCREEN_FILE_BYTES, 1), video,
                                     cursor);
  return video;
}

// Every cell of a dense screen, from a terminal that shows nothing known.
void BM_RenderFullScreen(benchmark::State& state) {
  const auto mode = static_cast<platform::host::ColorMode>(state.range(0));
  const platform::VideoBuffer video = DenseScreen();
  platform::host::ScreenRenderer renderer(mode);  // its colour tables are built once
  std::size_t bytes = 0;
  for (auto _ : state) {
    renderer.Invalidate();
    const std::string out = renderer.Render(video, {5, 14}, true, {});
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderFullScreen)
    ->Arg(static_cast<int>(platform::host::ColorMode::TrueColor))
    ->Arg(static_cast<int>(platform::host::ColorMode::Palette256));

// One typed character in a field of the dense screen, and the cursor moved past it.
void BM_RenderOneCell(benchmark::State& state) {
  const auto mode = static_cast<platform::host::ColorMode>(state.range(0));
  platform::VideoBuffer video = DenseScreen();
  platform::host::ScreenRenderer renderer(mode);
  benchmark::DoNotOptimize(renderer.Render(video, {5, 14}, true, {}));
  std::size_t bytes = 0;
  std::uint8_t character = 'a';
  for (auto _ : state) {
    character = character == 'z' ? 'a' : static_cast<std::uint8_t>(character + 1);
    video.At(5, 14) = platform::Cell{character, 0x04};
    video.Touch();
    const std::string out = renderer.Render(video, {5, 15}, true, {});
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderOneCell)
    ->Arg(static_cast<int>(platform::host::ColorMode::TrueColor))
    ->Arg(static_cast<int>(platform::host::ColorMode::Palette256));

}  // namespace

BENCHMARK_MAIN();
