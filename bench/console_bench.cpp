// Micro-benchmarks of the two ends of drawing: the console driver turning a full screen file
// into cells of the video buffer, and the renderer turning the video buffer into the bytes
// a terminal is sent (all of it, or one changed cell as for an echoed key). Run by
// bench/run_all.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "art.h"
#include "platform/ansi_console.h"
#include "platform/cp437.h"
#include "platform/host/terminal_screen.h"
#include "platform/machine.h"

namespace {

using grivelholm::bench::FULL_SCREEN_FILE_BYTES;

// Every benchmark is repeated and reported as median, min and max over the repetitions.
void Spread(benchmark::internal::Benchmark* b) {
  b->Repetitions(7)
      ->ReportAggregatesOnly(true)
      ->ComputeStatistics(
          "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->ComputeStatistics("max", [](const std::vector<double>& v) {
        return *std::max_element(v.begin(), v.end());
      });
}
namespace platform = grivelholm::platform;

// How the driver is given the art each pass.
enum class Pass : std::uint8_t {
  Run,         // as a screen file, whole, as the console channel sends it
  ByteByByte,  // its bytes as a stream, one at a time, for comparison
  Unchanged,   // whole over a cleared screen: the menu drawn again from the same file
};

void DriveConsole(benchmark::State& state, const std::string& art, Pass pass) {
  if (art.empty()) {
    state.SkipWithError("no art");
    return;
  }
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(art.data()), art.size());
  platform::VideoBuffer video;
  // One driver for every pass, as the machine keeps one for its life.
  platform::AnsiConsole console;
  for (auto _ : state) {
    platform::CursorPosition cursor;
    if (pass == Pass::Unchanged) {
      video.Fill(platform::DEFAULT_ATTRIBUTE);
    } else {
      // An empty file in between, so that the driver reads this one as new.
      console.WriteFile({}, video, cursor);
    }
    if (pass == Pass::ByteByByte) {
      for (const std::uint8_t& byte : bytes) console.Write(std::span(&byte, 1), video, cursor);
    } else {
      console.WriteFile(bytes, video, cursor);
    }
    benchmark::DoNotOptimize(video);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(art.size()));
}

// Third-party scene art when the tree has it (a source package leaves it out), else the
// tests' own fixture of the same kind: 94 rows drawn with cursor moves, some 32 KB.
std::string RealArt() {
  const std::filesystem::path real(GRIVELHOLM_REAL_ART_DIR);
  if (std::filesystem::is_directory(real)) {
    return grivelholm::bench::ReadArt(real / "itm-ra-route.ans");
  }
  return grivelholm::bench::ReadArt(std::filesystem::path(GRIVELHOLM_FIXTURE_ART_DIR) /
                                    "at-the-limit.ans");
}

void BM_ConsoleDenseArt(benchmark::State& state, Pass pass) {
  DriveConsole(state, grivelholm::bench::DenseArt(FULL_SCREEN_FILE_BYTES, 1), pass);
}
BENCHMARK_CAPTURE(BM_ConsoleDenseArt, run, Pass::Run)->Apply(Spread);
BENCHMARK_CAPTURE(BM_ConsoleDenseArt, byte_by_byte, Pass::ByteByByte)->Apply(Spread);

// Scene art with much scrolling: 94 rows drawn with cursor moves.
void BM_ConsoleRealArt(benchmark::State& state, Pass pass) {
  DriveConsole(state, RealArt(), pass);
}
BENCHMARK_CAPTURE(BM_ConsoleRealArt, run, Pass::Run)->Apply(Spread);
BENCHMARK_CAPTURE(BM_ConsoleRealArt, byte_by_byte, Pass::ByteByByte)->Apply(Spread);
BENCHMARK_CAPTURE(BM_ConsoleRealArt, unchanged, Pass::Unchanged)->Apply(Spread);

// Every screen file of the tests' art (fixtures and third-party copies), or of the
// directories in GRIVELHOLM_BENCH_ART (separated by ':'), that fits a screen file: each drawn
// once per iteration, as at a redraw, in name order.
std::vector<std::string> ArtFiles() {
  std::vector<std::filesystem::path> places = {GRIVELHOLM_FIXTURE_ART_DIR, GRIVELHOLM_REAL_ART_DIR};
  if (const char* chosen = std::getenv("GRIVELHOLM_BENCH_ART"); chosen != nullptr) {
    places.clear();
    std::string list = chosen;
    for (std::size_t at = 0; at <= list.size();) {
      const std::size_t colon = std::min(list.find(':', at), list.size());
      if (colon > at) places.emplace_back(list.substr(at, colon - at));
      at = colon + 1;
    }
  }
  std::vector<std::filesystem::path> found;
  for (const std::filesystem::path& place : places) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(place, error)) {
      const std::string extension = entry.path().extension().string();
      if (entry.is_regular_file() && (extension == ".ans" || extension == ".ANS")) {
        found.push_back(entry.path());
      }
    }
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
  std::vector<std::string> files;
  for (const auto& path : found) {
    std::string art = grivelholm::bench::ReadArt(path);
    if (!art.empty() && art.size() <= FULL_SCREEN_FILE_BYTES) files.push_back(std::move(art));
  }
  return files;
}

void BM_ConsoleEveryArtFile(benchmark::State& state) {
  const std::vector<std::string> files = ArtFiles();
  if (files.empty()) {
    state.SkipWithError("no art");
    return;
  }
  platform::VideoBuffer video;
  platform::AnsiConsole console;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& art : files) {
      const std::span file(reinterpret_cast<const std::uint8_t*>(art.data()), art.size());
      platform::CursorPosition cursor;
      console.WriteFile(file, video, cursor);
      bytes += static_cast<std::int64_t>(art.size());
    }
    benchmark::DoNotOptimize(video);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(bytes);
  state.SetLabel(std::to_string(files.size()) + " files");
}
BENCHMARK(BM_ConsoleEveryArtFile)->Apply(Spread);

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
BENCHMARK(BM_Cp437ToUtf8Screen)->Apply(Spread);

platform::VideoBuffer ScreenOf(const std::string& art) {
  platform::VideoBuffer video;
  platform::CursorPosition cursor;
  grivelholm::bench::DrawWithConsole(art, video, cursor);
  return video;
}

platform::VideoBuffer DenseScreen() {
  return ScreenOf(grivelholm::bench::DenseArt(FULL_SCREEN_FILE_BYTES, 1));
}

platform::VideoBuffer RealScreen() {
  return ScreenOf(RealArt());
}

// Every cell of a screen, from a terminal that shows nothing known.
void BM_RenderFullScreen(benchmark::State& state, platform::host::ColorMode mode,
                         platform::VideoBuffer (*screen)()) {
  const platform::VideoBuffer video = screen();
  platform::host::ScreenRenderer renderer(mode);  // its colour tables are built once
  std::size_t bytes = 0;
  for (auto _ : state) {
    renderer.Invalidate();
    const std::string_view out = renderer.Draw(video, {5, 14}, true, {});
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK_CAPTURE(BM_RenderFullScreen, dense_truecolor, platform::host::ColorMode::TrueColor,
                  DenseScreen)
    ->Apply(Spread);
BENCHMARK_CAPTURE(BM_RenderFullScreen, dense_256, platform::host::ColorMode::Palette256,
                  DenseScreen)
    ->Apply(Spread);
BENCHMARK_CAPTURE(BM_RenderFullScreen, real_256, platform::host::ColorMode::Palette256, RealScreen)
    ->Apply(Spread);

// One typed character in a field of the dense screen, and the cursor moved past it.
void BM_RenderOneCell(benchmark::State& state, platform::host::ColorMode mode) {
  platform::VideoBuffer video = DenseScreen();
  platform::host::ScreenRenderer renderer(mode);
  benchmark::DoNotOptimize(renderer.Draw(video, {5, 14}, true, {}));
  std::size_t bytes = 0;
  std::uint8_t character = 'a';
  for (auto _ : state) {
    character = character == 'z' ? 'a' : static_cast<std::uint8_t>(character + 1);
    video.At(5, 14) = platform::Cell{character, 0x04};
    video.Touch();
    const std::string_view out = renderer.Draw(video, {5, 15}, true, {});
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK_CAPTURE(BM_RenderOneCell, truecolor, platform::host::ColorMode::TrueColor)->Apply(Spread);
BENCHMARK_CAPTURE(BM_RenderOneCell, 256, platform::host::ColorMode::Palette256)->Apply(Spread);

}  // namespace

BENCHMARK_MAIN();
