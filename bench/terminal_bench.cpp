// Benchmarks of the real program in a pseudo-terminal. Every figure stands beside the floor a
// trivial program reaches in the same kind of pseudo-terminal, measured round by round in
// turn with the program, so that the load of the machine at the time weighs on both alike.
// Run by bench/run_all; see README.md.
#include <dirent.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "art.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "terminal/pty_session.h"

namespace {

namespace fs = std::filesystem;
namespace gt = grivelholm::terminal;
namespace platform = grivelholm::platform;
using grivelholm::bench::ArtAsUtf8;
using grivelholm::bench::DenseArt;
using grivelholm::bench::DrawWithConsole;
using grivelholm::bench::FULL_SCREEN_FILE_BYTES;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The place of the first typed character of the form's first field.
constexpr gt::CursorPos FIRST_FIELD{5, 14};
constexpr int FORM_FIELD_COUNT = 13;
// Output that stops for this long means the program has drawn everything and sleeps.
constexpr milliseconds SETTLED{300};
// The same, where only the CPU time is measured: a later end costs no CPU, so a short wait
// that is sometimes too short only makes the round's figure larger.
constexpr milliseconds CPU_SETTLED{40};
// Trailing bytes of one echo (a cursor move after the glyph) come within this.
constexpr milliseconds ECHO_TAIL{3};
// Keeps a broken run from hanging; nothing is measured against it.
constexpr milliseconds STEP_DEADLINE{20000};
// The timer's rate: 1193180 / 65536 ticks per second.
constexpr double TICKS_PER_SECOND = 1193180.0 / 65536.0;
// The report's first row.
constexpr const char* FIRST_REPORT_TEXT = "Processor:";

struct Settings {
  std::string program = GRIVELHOLM_BINARY;
  std::string echoFloor = GRIVELHOLM_ECHO_FLOOR;
  std::string drawFloor = GRIVELHOLM_DRAW_FLOOR;
  std::string cursesFloor = GRIVELHOLM_CURSES_FLOOR;
  fs::path artDir = GRIVELHOLM_ART_DIR;           // our own sample screens
  fs::path realArtDir = GRIVELHOLM_REAL_ART_DIR;  // third-party scene art, when the tree has it
  fs::path fixtureArtDir = GRIVELHOLM_FIXTURE_ART_DIR;  // the tests' own, always there
  int keys = 1000;
  int passes = 100;
  int idleSeconds = 3;
  int idleRounds = 3;
  int drawRounds = 20;
  int redrawRounds = 60;
  int growthRounds = 12;
  int startRounds = 10;
  std::optional<std::string> colorTerm;
  std::set<std::string> only;  // the benchmarks to run; empty: all
  bool Wants(const std::string& name) const { return only.empty() || only.count(name) != 0; }
};

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what);
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// ---------------------------------------------------------------- what /proc tells

struct CpuSample {
  double statSeconds = 0;  // utime + stime, in clock ticks' resolution
  double runSeconds = 0;   // time on a processor, to the nanosecond (schedstat)
  long long voluntarySwitches = 0;
  Clock::time_point at;
};

std::string ReadProc(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

long long StatusField(pid_t pid, const std::string& field) {
  std::istringstream status(ReadProc(pid, "status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::atoll(line.c_str() + field.size() + 1);
  }
  Fail("no " + field + " in /proc/" + std::to_string(pid) + "/status");
}

CpuSample SampleCpu(pid_t pid) {
  CpuSample sample;
  sample.at = Clock::now();
  const std::string stat = ReadProc(pid, "stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) Fail("cannot read /proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(close + 2));
  std::vector<std::string> f;
  for (std::string token; fields >> token;) f.push_back(token);
  // After the name: state is field 3, utime field 14, stime field 15.
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  sample.statSeconds = (std::stod(f.at(11)) + std::stod(f.at(12))) / tick;
  sample.runSeconds = std::stod(ReadProc(pid, "schedstat")) / 1e9;
  sample.voluntarySwitches = StatusField(pid, "voluntary_ctxt_switches");
  return sample;
}

int OpenDescriptors(pid_t pid) {
  int n = 0;
  for ([[maybe_unused]] const auto& entry :
       fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    ++n;
  }
  return n;
}

// ---------------------------------------------------------------- driving a session

// Reads until nothing has come for `quiet`; the arrival of the last bytes, or `since` when
// nothing came.
Clock::time_point ReadUntilQuiet(gt::PtySession& s, milliseconds quiet, Clock::time_point since) {
  Clock::time_point last = since;
  Clock::time_point lastActivity = Clock::now();
  std::size_t seen = s.Raw().size();
  const auto end = Clock::now() + STEP_DEADLINE;
  for (;;) {
    const auto now = Clock::now();
    const auto idle = now - lastActivity;
    if (idle >= quiet || now > end) break;
    const auto wait = std::chrono::duration_cast<milliseconds>(quiet - idle) + milliseconds(1);
    const bool open = s.Pump(wait);
    if (s.Raw().size() != seen) {
      seen = s.Raw().size();
      last = lastActivity = Clock::now();
    }
    if (!open) break;
  }
  return last;
}

void PumpUntil(gt::PtySession& s, const std::function<bool()>& done, const std::string& what) {
  const auto end = Clock::now() + STEP_DEADLINE;
  while (!done()) {
    if (Clock::now() > end) Fail("never saw " + what + "\n" + s.Dump());
    if (!s.Pump(milliseconds(100)) && !done()) Fail("the terminal closed before " + what);
  }
}

// Cells whose glyph differs from what `expected` holds.
int GlyphMismatches(const gt::PtySession& s, const platform::VideoBuffer& expected) {
  int wrong = 0;
  for (int row = 1; row <= platform::SCREEN_ROWS; ++row) {
    for (int column = 1; column <= platform::SCREEN_COLUMNS; ++column) {
      const char32_t want = platform::Cp437ToUnicode(expected.At(row, column).character);
      if (s.CellAt(row, column).glyph != want) ++wrong;
    }
  }
  return wrong;
}

void WaitForScreen(gt::PtySession& s, const platform::VideoBuffer& expected,
                   const std::string& what) {
  PumpUntil(
      s, [&] { return GlyphMismatches(s, expected) == 0; }, what);
}

// The screen after a menu pass: cleared, then `art` and its line end.
platform::VideoBuffer ScreenOf(const std::string& art,
                               platform::CursorPosition* cursorAfter = nullptr) {
  platform::VideoBuffer video;
  platform::CursorPosition cursor;
  DrawWithConsole(art, video, cursor);
  if (cursorAfter != nullptr) *cursorAfter = cursor;
  return video;
}

// A drive C: with the two screen files.
struct Drive {
  gt::TempDir dir;
  std::string menu, form;
  // As the user put it there; the program makes a missing one in capitals.
  std::string menuName = "appansi.ans";
  Drive(std::string menuArt, std::string formArt, std::string menuFile = "appansi.ans")
      : menu(std::move(menuArt)), form(std::move(formArt)), menuName(std::move(menuFile)) {
    gt::WriteFile(dir / menuName, menu);
    gt::WriteFile(dir / "app2an.ans", form);
  }
  void SetMenu(const std::string& art) {
    menu = art;
    gt::WriteFile(dir / menuName, menu);
  }
  platform::VideoBuffer MenuScreen(platform::CursorPosition* cursorAfter = nullptr) const {
    return ScreenOf(menu, cursorAfter);
  }
  // The form file drawn over the menu, where the menu left the console's cursor.
  platform::VideoBuffer FormScreen() const {
    platform::CursorPosition cursor;
    platform::VideoBuffer video = MenuScreen(&cursor);
    DrawWithConsole(form, video, cursor);
    return video;
  }
};

std::unique_ptr<gt::PtySession> StartOther(const Settings& settings, const std::string& program,
                                           std::vector<std::string> arguments,
                                           const fs::path& directory) {
  gt::SessionOptions o;
  o.program = program;
  o.arguments = std::move(arguments);
  o.workingDirectory = directory;
  o.colorTerm = settings.colorTerm;
  return std::make_unique<gt::PtySession>(o);
}

std::unique_ptr<gt::PtySession> StartProgram(const Settings& settings, const fs::path& directory) {
  return StartOther(settings, settings.program, {}, directory);
}

// A trivial program in raw mode, ready once it has cleared its screen.
std::unique_ptr<gt::PtySession> StartFloor(const Settings& settings, const std::string& program,
                                           std::vector<std::string> arguments,
                                           const fs::path& directory) {
  auto s = StartOther(settings, program, std::move(arguments), directory);
  PumpUntil(
      *s, [&] { return !s->Raw().empty(); }, "the floor in raw mode");
  ReadUntilQuiet(*s, milliseconds(20), Clock::now());
  return s;
}

void EndFloor(gt::PtySession& s) {
  s.Send("\x04");
  s.WaitForExit(STEP_DEADLINE);
}

// Past the report, at the menu's key wait.
void ReachMenu(gt::PtySession& s, const Drive& drive) {
  WaitForScreen(s, drive.MenuScreen(), "the menu");
  ReadUntilQuiet(s, SETTLED, Clock::now());
}

// From the menu to the form's first field, waiting there.
void OpenForm(gt::PtySession& s) {
  s.Send("D");
  PumpUntil(
      s,
      [&] { return s.Cursor().row == FIRST_FIELD.row && s.Cursor().column == FIRST_FIELD.column; },
      "the cursor in the first field");
  ReadUntilQuiet(s, SETTLED, Clock::now());
}

void EndProgram(gt::PtySession& s, const std::string& keys) {
  s.Send(keys);
  if (!s.WaitForExit(STEP_DEADLINE)) Fail("the program did not end\n" + s.Dump());
}

// ---------------------------------------------------------------- statistics

struct Summary {
  double median = 0, p99 = 0, mean = 0, min = 0, max = 0;
};

Summary Summarise(std::vector<double> v) {
  Summary s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  s.p99 = v[static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(v.size()))) - 1];
  double sum = 0;
  for (double x : v) sum += x;
  s.mean = sum / static_cast<double>(v.size());
  s.min = v.front();
  s.max = v.back();
  return s;
}

// ---------------------------------------------------------------- the report

struct Row {
  std::string figure, measured, floor, goal;
  bool met = true;
};

std::string Fmt(const char* format, double a, double b = 0, double c = 0, double d = 0) {
  char buffer[200];
  std::snprintf(buffer, sizeof buffer, format, a, b, c, d);
  return buffer;
}

// "median (min a, max b)" with `format` for each number and `unit` after the median.
std::string Spread(const std::vector<double>& values, const char* format, const char* unit) {
  const Summary s = Summarise(values);
  const std::string f = std::string(format) + "%s (min " + format + ", max " + format + ")";
  char buffer[200];
  std::snprintf(buffer, sizeof buffer, f.c_str(), s.median, unit, s.min, s.max);
  return buffer;
}

// Rows as they are measured, and at the end as a Markdown table for the results file.
class Report {
 public:
  void Add(Row row) {
    std::printf("  %s: %s | floor %s | goal %s | %s\n", row.figure.c_str(), row.measured.c_str(),
                row.floor.c_str(), row.goal.c_str(), row.met ? "met" : "MISSED");
    std::fflush(stdout);
    rows_.push_back(std::move(row));
  }
  void Note(const std::string& line) {
    std::printf("  (%s)\n", line.c_str());
    std::fflush(stdout);
    notes_.push_back(line);
  }
  void Table(const std::string& title, const std::vector<std::string>& header,
             const std::vector<std::vector<std::string>>& rows) {
    std::string text = "\n" + title + "\n\n|";
    for (const std::string& h : header) text += " " + h + " |";
    text += "\n|";
    for (std::size_t i = 0; i < header.size(); ++i) text += "---|";
    text += "\n";
    for (const auto& row : rows) {
      text += "|";
      for (const std::string& cell : row) text += " " + cell + " |";
      text += "\n";
    }
    std::printf("%s", text.c_str());
    std::fflush(stdout);
    tables_.push_back(text);
  }
  void PrintAll() const {
    std::printf(
        "\n## Figures\n\n| Figure | Measured: median (min, max) | Floor | Goal | |\n"
        "|---|---|---|---|---|\n");
    for (const Row& r : rows_) {
      std::printf("| %s | %s | %s | %s | %s |\n", r.figure.c_str(), r.measured.c_str(),
                  r.floor.c_str(), r.goal.c_str(), r.met ? "met" : "**missed**");
    }
    for (const std::string& t : tables_) std::printf("%s", t.c_str());
    if (!notes_.empty()) {
      std::printf("\nNotes:\n\n");
      for (const std::string& n : notes_) std::printf("- %s\n", n.c_str());
    }
  }
  bool AllMet() const {
    return std::all_of(rows_.begin(), rows_.end(), [](const Row& r) { return r.met; });
  }

 private:
  std::vector<Row> rows_;
  std::vector<std::string> tables_;
  std::vector<std::string> notes_;
};

// ---------------------------------------------------------------- start-up and the report

void BenchStart(const Settings& settings, Report& report) {
  std::printf("Start-up and the report's pauses, %d rounds\n", settings.startRounds);
  const Drive drive(gt::ReadFile(settings.artDir / "appansi.ans"),
                    gt::ReadFile(settings.artDir / "app2an.ans"));
  gt::TempDir floorDir;
  std::vector<double> program, trivial, pauseCpu, pauseWakeups, sleepCpu, sleepWakeups;
  std::vector<double> programCpu, cursesCpu;
  for (int round = 0; round < settings.startRounds; ++round) {
    // A bare ncurses start and end: its CPU once its byte after endwin has come.
    auto curses = StartOther(settings, settings.cursesFloor, {}, floorDir.Path());
    PumpUntil(
        *curses, [&] { return !curses->Raw().empty() && curses->Raw().back() == '\x01'; },
        "the bare ncurses program's byte after endwin");
    cursesCpu.push_back(1000 * SampleCpu(curses->Pid()).runSeconds);
    curses->Send("x");

    // The trivial program: the time to its first byte.
    auto t0 = Clock::now();
    auto floor = StartOther(settings, settings.echoFloor, {}, floorDir.Path());
    PumpUntil(
        *floor, [&] { return !floor->Raw().empty(); }, "the trivial program's first byte");
    trivial.push_back(Ms(Clock::now() - t0));
    EndFloor(*floor);

    t0 = Clock::now();
    auto s = StartProgram(settings, drive.dir.Path());
    PumpUntil(
        *s, [&] { return s->ScreenContains(FIRST_REPORT_TEXT); }, "the report's first row");
    program.push_back(Ms(Clock::now() - t0));
    // The report then waits out its first pause, spending nothing.
    programCpu.push_back(1000 * SampleCpu(s->Pid()).runSeconds);

    // Only some rounds wait through the report: each of those costs seconds.
    if (round < settings.idleRounds) {
      auto sleeper = StartOther(settings, "/bin/sleep", {"60"}, floorDir.Path());
      // Inside the pauses after the first and before the last row.
      const auto until = t0 + milliseconds(400);
      while (Clock::now() < until) s->Pump(milliseconds(20));
      const CpuSample a = SampleCpu(s->Pid()), fa = SampleCpu(sleeper->Pid());
      const auto end = a.at + milliseconds(3000);
      while (Clock::now() < end) s->Pump(milliseconds(50));
      const CpuSample b = SampleCpu(s->Pid()), fb = SampleCpu(sleeper->Pid());
      const double wall = std::chrono::duration<double>(b.at - a.at).count();
      pauseCpu.push_back(100 * (b.runSeconds - a.runSeconds) / wall);
      pauseWakeups.push_back(static_cast<double>(b.voluntarySwitches - a.voluntarySwitches) / wall);
      sleepCpu.push_back(100 * (fb.runSeconds - fa.runSeconds) / wall);
      sleepWakeups.push_back(static_cast<double>(fb.voluntarySwitches - fa.voluntarySwitches) /
                             wall);
      if (s->ScreenContains("Video Display")) Fail("the report ended before the measurement");
    }
  }
  const double median = Summarise(program).median, floorMedian = Summarise(trivial).median;
  report.Add({"Start-up to the report's first row", Spread(program, "%.1f", " ms"),
              "first byte of `echo_floor` " + Spread(trivial, "%.1f", " ms"), "<= trivial + 50 ms",
              median <= floorMedian + 50});
  const double cpuRatio = Summarise(programCpu).median / Summarise(cursesCpu).median;
  report.Add({"Start-up CPU to the report's first row",
              Spread(programCpu, "%.2f", " ms") + Fmt(", %.2fx the floor", cpuRatio),
              "bare ncurses `initscr`/`endwin` " + Spread(cursesCpu, "%.2f", " ms"),
              "<= 2x the floor", cpuRatio <= 2});
  const Summary cpu = Summarise(pauseCpu), wakeups = Summarise(pauseWakeups);
  report.Add({"CPU in the report's pauses", Spread(pauseCpu, "%.3f", "% of a core"),
              "`sleep` " + Spread(sleepCpu, "%.3f", "%"), "< 1% of a core", cpu.max < 1});
  report.Add({"Wake-ups per second in the report's pauses", Spread(pauseWakeups, "%.1f", ""),
              "`sleep` " + Spread(sleepWakeups, "%.1f", ""),
              Fmt("<= the timer's %.1f ticks/s + 1", TICKS_PER_SECOND),
              wakeups.max <= TICKS_PER_SECOND + 1});
}

// ---------------------------------------------------------------- idle CPU

struct Idle {
  std::vector<double> runPercent, wakeupsPerSecond;
};

// The program and the floor over the same stretches of wall time.
void MeasureIdle(gt::PtySession& s, gt::PtySession& floor, int seconds, int rounds, Idle& program,
                 Idle& sleeper) {
  for (int round = 0; round < rounds; ++round) {
    const CpuSample a = SampleCpu(s.Pid()), fa = SampleCpu(floor.Pid());
    while (Clock::now() - a.at < std::chrono::seconds(seconds)) s.Pump(milliseconds(200));
    const CpuSample b = SampleCpu(s.Pid()), fb = SampleCpu(floor.Pid());
    const double wall = std::chrono::duration<double>(b.at - a.at).count();
    program.runPercent.push_back(100 * (b.runSeconds - a.runSeconds) / wall);
    program.wakeupsPerSecond.push_back(
        static_cast<double>(b.voluntarySwitches - a.voluntarySwitches) / wall);
    sleeper.runPercent.push_back(100 * (fb.runSeconds - fa.runSeconds) / wall);
    sleeper.wakeupsPerSecond.push_back(
        static_cast<double>(fb.voluntarySwitches - fa.voluntarySwitches) / wall);
  }
}

std::string IdleText(const Idle& idle) {
  return Spread(idle.runPercent, "%.4f", "%") + ", " +
         Spread(idle.wakeupsPerSecond, "%.1f", " wake-ups/s");
}

void BenchIdle(const Settings& settings, Report& report) {
  std::printf("Idle CPU, %d rounds of %d s\n", settings.idleRounds, settings.idleSeconds);
  gt::TempDir floorDir;
  auto sleeper = StartOther(settings, "/bin/sleep", {"3600"}, floorDir.Path());
  const Drive drive(gt::ReadFile(settings.artDir / "appansi.ans"),
                    gt::ReadFile(settings.artDir / "app2an.ans"));
  auto s = StartProgram(settings, drive.dir.Path());
  ReachMenu(*s, drive);
  Idle menu, menuFloor, field, fieldFloor;
  MeasureIdle(*s, *sleeper, settings.idleSeconds, settings.idleRounds, menu, menuFloor);
  OpenForm(*s);
  MeasureIdle(*s, *sleeper, settings.idleSeconds, settings.idleRounds, field, fieldFloor);
  EndProgram(*s, std::string(FORM_FIELD_COUNT, '\r') + "E");

  const auto met = [](const Idle& idle) {
    return Summarise(idle.runPercent).max < 1 && Summarise(idle.wakeupsPerSecond).max < 1;
  };
  report.Add({"Idle CPU, menu key wait", IdleText(menu), "`sleep` " + IdleText(menuFloor),
              "< 1% of a core, < 1 wake-up/s", met(menu)});
  report.Add({"Idle CPU, field key wait", IdleText(field), "`sleep` " + IdleText(fieldFloor),
              "< 1% of a core, < 1 wake-up/s", met(field)});
}

// ---------------------------------------------------------------- keystroke to echo

struct Echo {
  std::vector<double> latencyMs;   // key written -> glyph on the terminal
  std::vector<double> keyBytes;    // bytes sent for one echoed character
  std::vector<double> eraseBytes;  // bytes sent for one Backspace
  std::string firstKeyBytes, firstEraseBytes;
};

// Bytes as C would write them, so escape sequences can be read in the report.
std::string Escaped(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x1b) {
      out += "\\e";
    } else if (b < 0x20 || b >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// Types one character and then `erase`, so the line never grows. The character lands where
// the cursor stood; the erase brings the cursor back there (and, for the program, blanks the
// cell).
void EchoOnce(gt::PtySession& s, char key, const std::string& erase, bool eraseBlanks, Echo& echo) {
  const gt::CursorPos at = s.Cursor();
  std::size_t before = s.Raw().size();
  const auto t0 = Clock::now();
  s.Send(std::string(1, key));
  PumpUntil(
      s, [&] { return s.CellAt(at.row, at.column).glyph == static_cast<char32_t>(key); },
      "the echo of a key");
  const auto t1 = Clock::now();
  ReadUntilQuiet(s, ECHO_TAIL, t1);
  echo.latencyMs.push_back(Ms(t1 - t0));
  echo.keyBytes.push_back(static_cast<double>(s.Raw().size() - before));
  if (echo.keyBytes.size() == 2) echo.firstKeyBytes = s.Raw().substr(before);

  before = s.Raw().size();
  s.Send(erase);
  PumpUntil(
      s,
      [&] {
        const gt::CursorPos c = s.Cursor();
        return c.row == at.row && c.column == at.column &&
               (!eraseBlanks || s.CellAt(at.row, at.column).glyph == U' ');
      },
      "the echo of Backspace");
  ReadUntilQuiet(s, ECHO_TAIL, Clock::now());
  echo.eraseBytes.push_back(static_cast<double>(s.Raw().size() - before));
  if (echo.eraseBytes.size() == 2) echo.firstEraseBytes = s.Raw().substr(before);
}

void BenchEcho(const Settings& settings, Report& report) {
  std::printf("Keystroke to echo over %d keys, in turn with the floor\n", settings.keys);
  gt::TempDir floorDir;
  auto floorSession = StartFloor(settings, settings.echoFloor, {}, floorDir.Path());
  const Drive drive(gt::ReadFile(settings.artDir / "appansi.ans"),
                    gt::ReadFile(settings.artDir / "app2an.ans"));
  auto s = StartProgram(settings, drive.dir.Path());
  ReachMenu(*s, drive);
  OpenForm(*s);

  static const char KEYS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  Echo program, floor;
  for (int i = 0; i < settings.keys; ++i) {
    const char key = KEYS[static_cast<std::size_t>(i) % (sizeof KEYS - 1)];
    EchoOnce(*s, key, "\x7f", true, program);
    EchoOnce(*floorSession, key, "\b", false, floor);
  }
  EndProgram(*s, std::string(FORM_FIELD_COUNT, '\r') + "E");
  EndFloor(*floorSession);

  const Summary p = Summarise(program.latencyMs), f = Summarise(floor.latencyMs);
  report.Add({"Keystroke to echo",
              Spread(program.latencyMs, "%.3f", " ms") + Fmt(", p99 %.3f", p.p99),
              "`echo_floor` " + Spread(floor.latencyMs, "%.3f", " ms") + Fmt(", p99 %.3f", f.p99),
              "median <= 2x floor", p.median <= 2 * f.median});
  report.Note(Fmt("echo: the program's median is %.2fx the floor's", p.median / f.median));
  const Summary kb = Summarise(program.keyBytes);
  report.Add({"Bytes written per echoed character", Spread(program.keyBytes, "%.0f", ""),
              "`echo_floor` " + Spread(floor.keyBytes, "%.0f", ""), "<= 32", kb.max <= 32});
  report.Add({"Bytes written per Backspace", Spread(program.eraseBytes, "%.0f", ""),
              "`echo_floor` " + Spread(floor.eraseBytes, "%.0f", ""), "<= 32",
              Summarise(program.eraseBytes).max <= 32});
  report.Note("echo: the second key sent \"" + Escaped(program.firstKeyBytes) +
              "\", its Backspace \"" + Escaped(program.firstEraseBytes) + "\"");
}

// ---------------------------------------------------------------- redraw CPU

// A pair of screen files that take turns, so that every redraw has something new to show.
struct ArtPair {
  std::string name;
  std::string a, b;
};

// A file of the third-party scene art, or where the tree lacks it (a source package leaves
// it out) the tests' own fixture of the same kind and size.
struct SceneFile {
  const char* thirdParty;
  const char* fixture;
};

std::string RealArt(const Settings& settings, SceneFile file) {
  const bool real = fs::is_directory(settings.realArtDir);
  const fs::path path =
      real ? settings.realArtDir / file.thirdParty : settings.fixtureArtDir / file.fixture;
  const std::string art = gt::ReadFile(path);
  if (art.empty()) Fail("no art in " + path.string());
  return art;
}

struct Redraw {
  std::vector<double> programCpuMs, floorCpuMs, ratio;
  std::vector<double> programBytes;
  double artBytes = 0;
  int worstMismatch = 0;
};

// CPU of a process from `before` to when its output has settled.
double CpuMsUntilSettled(gt::PtySession& s, const CpuSample& before, std::size_t rawBefore) {
  const auto t0 = Clock::now();
  PumpUntil(
      s, [&] { return s.Raw().size() != rawBefore || Clock::now() - t0 > milliseconds(200); },
      "output");
  ReadUntilQuiet(s, CPU_SETTLED, Clock::now());
  return 1000 * (SampleCpu(s.Pid()).runSeconds - before.runSeconds);
}

// Where the menu file lies: in a folder of its own, or among many files in a folder that
// changes before every redraw (a new file comes and goes); its name there, which the
// program looks up in capitals; and the name of the file that comes and goes.
struct Folder {
  int otherFiles = 0;
  bool changing = false;
  std::string menuName = "appansi.ans";
  std::string comesAndGoes = "CHANGED";
};

// A wrong key at the menu after the menu file changed, round by round; after each, the
// resident writer reads the same screen file and writes the very bytes the program sent.
Redraw MeasureRedraw(const Settings& settings, const ArtPair& art, int rounds,
                     const Folder& folder = {}) {
  Drive drive(art.a, art.a, folder.menuName);
  for (int i = 0; i < folder.otherFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file%05d.dat", i);
    gt::WriteFile(drive.dir / name, "");
  }
  gt::TempDir floorDir;
  const fs::path sent = floorDir / "sent";
  gt::WriteFile(sent, "");
  // The floor reads the very screen file the program reads.
  auto floor = StartFloor(settings, settings.drawFloor,
                          {(drive.dir / drive.menuName).string(), sent.string()}, floorDir.Path());
  auto s = StartProgram(settings, drive.dir.Path());
  ReachMenu(*s, drive);
  const platform::VideoBuffer screenA = ScreenOf(art.a), screenB = ScreenOf(art.b);
  Redraw r;
  r.artBytes = static_cast<double>(art.a.size() + art.b.size()) / 2;
  for (int round = 0; round < rounds; ++round) {
    const bool second = round % 2 == 0;
    drive.SetMenu(second ? art.b : art.a);
    if (folder.changing) {
      gt::WriteFile(drive.dir / folder.comesAndGoes, "");
      fs::remove(drive.dir / folder.comesAndGoes);
    }
    std::size_t before = s->Raw().size();
    CpuSample cpu = SampleCpu(s->Pid());
    s->Send("x");
    const double programMs = CpuMsUntilSettled(*s, cpu, before);
    const std::string bytes = s->Raw().substr(before);
    r.worstMismatch = std::max(r.worstMismatch, GlyphMismatches(*s, second ? screenB : screenA));

    // The floor takes the program's bytes into memory first, outside the measurement. The
    // screen file is written anew as well, so that the floor reads it as the program did: just
    // written, so that its read also updates the file's access time.
    gt::WriteFile(sent, bytes);
    drive.SetMenu(drive.menu);
    const std::size_t loading = floor->Raw().size();
    floor->Send("l");
    PumpUntil(
        *floor, [&] { return floor->Raw().size() >= loading + 3; }, "the floor's bytes loaded");
    ReadUntilQuiet(*floor, milliseconds(5), Clock::now());
    before = floor->Raw().size();
    cpu = SampleCpu(floor->Pid());
    floor->Send("k");
    const double floorMs = CpuMsUntilSettled(*floor, cpu, before);
    if (floor->Raw().size() - before != bytes.size()) Fail("the floor wrote other bytes");

    r.programCpuMs.push_back(programMs);
    r.floorCpuMs.push_back(floorMs);
    r.ratio.push_back(programMs / floorMs);
    r.programBytes.push_back(static_cast<double>(bytes.size()));
  }
  EndProgram(*s, "E");
  EndFloor(*floor);
  return r;
}

ArtPair RealPair(const Settings& settings, const char* name, SceneFile a, SceneFile b) {
  return {name, RealArt(settings, a), RealArt(settings, b)};
}

// Some 32 KB each: many rows drawn with cursor moves, and rows that wrap in iCE colours.
constexpr SceneFile LARGE_A{"itm-ra-route.ans", "at-the-limit.ans"};
constexpr SceneFile LARGE_B{"ajs-ziiig-lol.ans", "ice-wraps.ans"};

ArtPair DensePair(std::size_t size) {
  return {std::to_string(size) + " bytes", DenseArt(size, 1), DenseArt(size, 2)};
}

void BenchRedraw(const Settings& settings, Report& report) {
  std::printf("Redraw CPU: a wrong key at the menu with a changed 32 KB art file, %d rounds\n",
              settings.redrawRounds);
  const ArtPair art = RealPair(settings, "real", LARGE_A, LARGE_B);
  const Redraw r = MeasureRedraw(settings, art, settings.redrawRounds);
  const double ratio = Summarise(r.programCpuMs).median / Summarise(r.floorCpuMs).median;
  report.Add(
      {"Redraw CPU, wrong menu key, changed 32 KB real art",
       Spread(r.programCpuMs, "%.3f", " ms") + ", " + Spread(r.programBytes, "%.0f", " bytes"),
       "`draw_floor` " + Spread(r.floorCpuMs, "%.3f", " ms"), "median <= 3x floor", ratio <= 3});
  report.Note(Fmt("redraw: ratio of the medians %.2fx; per round ", ratio) +
              Spread(r.ratio, "%.2f", "x") +
              Fmt("; cells whose glyph differed from the driver's picture: %.0f", r.worstMismatch));
}

// The menu among 20,000 other files, in a folder that has just changed, against the same in
// a folder of its own: a name is looked up as the program makes it before any reading of the
// folder, so the size of the folder costs nothing.
// The CPU of reading a folder of `otherFiles` files and one screen file to its end, as a
// program that looks for a name in it must: round by round, the folder changed before each.
std::vector<double> BareReadingsMs(int otherFiles, int rounds) {
  gt::TempDir dir;
  for (int i = 0; i < otherFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file%05d.dat", i);
    gt::WriteFile(dir / name, "");
  }
  gt::WriteFile(dir / "AppAnsi.Ans", "");
  std::vector<double> ms;
  for (int round = 0; round < rounds; ++round) {
    gt::WriteFile(dir / "CHANGED", "");
    fs::remove(dir / "CHANGED");
    timespec t0{}, t1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
    DIR* folder = opendir(dir.Path().c_str());
    if (folder == nullptr) throw std::runtime_error("can't read " + dir.Path().string());
    std::size_t found = 0;
    while (const dirent* entry = readdir(folder)) found += entry->d_name[0] == 'A' ? 1 : 0;
    closedir(folder);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
    if (found != 1) throw std::runtime_error("the folder's reading missed AppAnsi.Ans");
    ms.push_back(1e3 * static_cast<double>(t1.tv_sec - t0.tv_sec) +
                 1e-6 * static_cast<double>(t1.tv_nsec - t0.tv_nsec));
  }
  return ms;
}

void BenchFolder(const Settings& settings, Report& report) {
  constexpr int OTHER_FILES = 20'000;
  std::printf("Redraw CPU in a folder of %d files that has just changed, %d rounds\n", OTHER_FILES,
              settings.redrawRounds);
  const ArtPair art = RealPair(settings, "real", LARGE_A, LARGE_B);
  const Folder small{0, true};
  const Folder large{OTHER_FILES, true};
  const Redraw alone = MeasureRedraw(settings, art, settings.redrawRounds, small);
  const Redraw among = MeasureRedraw(settings, art, settings.redrawRounds, large);
  const double ratio = Summarise(among.programCpuMs).median / Summarise(alone.programCpuMs).median;
  report.Add({"Redraw CPU, wrong menu key, menu among 20,000 files in a folder just changed",
              Spread(among.programCpuMs, "%.3f", " ms"),
              "the same in a folder of its own " + Spread(alone.programCpuMs, "%.3f", " ms"),
              "median <= 1.5x", ratio <= 1.5});
  report.Note(Fmt("folder: 20,000 files against a folder of its own: %.2fx", ratio));
  // A name in none of the spellings asked first: only the folder knows it.
  const Folder mixed{OTHER_FILES, true, "AppAnsi.Ans"};
  const Redraw amongMixed = MeasureRedraw(settings, art, settings.redrawRounds, mixed);
  const double mixedRatio =
      Summarise(amongMixed.programCpuMs).median / Summarise(alone.programCpuMs).median;
  report.Add({"Redraw CPU, wrong menu key, AppAnsi.Ans among 20,000 files in a folder just changed",
              Spread(amongMixed.programCpuMs, "%.3f", " ms"),
              "appansi.ans in a folder of its own " + Spread(alone.programCpuMs, "%.3f", " ms"),
              "median <= 1.5x", mixedRatio <= 1.5});
  report.Note(
      Fmt("folder: AppAnsi.Ans among 20,000 files against a folder of its own: %.2fx", mixedRatio));
  // Another spelling of the name that came and went since the last redraw leaves the program
  // nothing but a reading of the folder: the kernel's own share of one, measured here.
  const Folder respelled{OTHER_FILES, true, "AppAnsi.Ans", "aPPANSI.ANS"};
  const Redraw amongRespelled = MeasureRedraw(settings, art, settings.redrawRounds, respelled);
  const std::vector<double> reading = BareReadingsMs(OTHER_FILES, settings.redrawRounds);
  const double floorMs = Summarise(alone.programCpuMs).median + Summarise(reading).median;
  const double beyondRatio = Summarise(amongRespelled.programCpuMs).median / floorMs;
  report.Add(
      {"Redraw CPU, AppAnsi.Ans among 20,000 files, aPPANSI.ANS made and removed before each, "
       "against a small folder and one reading",
       Spread(amongRespelled.programCpuMs, "%.3f", " ms"),
       Fmt("%.3f ms: the small folder's median and one bare reading of the folder ", floorMs) +
           Spread(reading, "%.3f", " ms"),
       "median <= 1.5x", beyondRatio <= 1.5});
  report.Note(
      Fmt("folder: AppAnsi.Ans among 20,000 files, another spelling of it made and removed, "
          "against a folder of its own and one bare reading of the large one: %.2fx",
          beyondRatio));
}

// ---------------------------------------------------------------- system calls

// What a process asks of the kernel while `act` runs, one strace line per call; nullopt when
// strace can't be had.
std::optional<std::vector<std::string>> TracedCalls(pid_t pid, const std::function<void()>& act) {
  gt::TempDir dir;
  const std::string out = (dir / "trace").string();
  const std::string target = std::to_string(pid);
  const pid_t tracer = fork();
  if (tracer < 0) return std::nullopt;
  if (tracer == 0) {
    execlp("strace", "strace", "-qq", "-p", target.c_str(), "-o", out.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // Attached once the process names its tracer.
  bool attached = false;
  for (int i = 0; i < 400 && !attached; ++i) {
    std::ifstream status("/proc/" + target + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("TracerPid:", 0) == 0) attached = std::atoi(line.c_str() + 10) == tracer;
    }
    if (!attached) std::this_thread::sleep_for(milliseconds(5));
  }
  if (attached) act();
  kill(tracer, SIGINT);
  int status = 0;
  waitpid(tracer, &status, 0);
  if (!attached) return std::nullopt;
  std::vector<std::string> lines;
  std::ifstream trace(out);
  for (std::string line; std::getline(trace, line);) lines.push_back(line);
  return lines;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The calls that read `file`: from the first that names it (in any case) to the close of the
// descriptor it was opened on; their names in `names`. 0 when no such stretch is there.
int CallsReading(const std::vector<std::string>& lines, const std::string& file,
                 std::string& names) {
  const std::string quoted = Lower(file) + "\"";
  std::size_t first = lines.size();
  std::string fd;
  for (std::size_t i = 0; i < lines.size() && fd.empty(); ++i) {
    const std::string line = Lower(lines[i]);
    if (line.find(quoted) == std::string::npos) continue;
    if (first == lines.size()) first = i;
    const std::size_t result = line.rfind(" = ");
    if ((line.rfind("open", 0) == 0) && result != std::string::npos &&
        std::isdigit(static_cast<unsigned char>(line[result + 3]))) {
      fd = line.substr(result + 3, line.find_first_not_of("0123456789", result + 3) - result - 3);
    }
  }
  if (fd.empty()) return 0;
  int calls = 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    const std::string call = lines[i].substr(0, lines[i].find('('));
    // Room for the text it is read into is the allocator's business, not the file's.
    if (call == "brk" || call == "mmap" || call == "munmap" || call == "mremap") continue;
    names += (calls == 0 ? "" : " ") + call;
    ++calls;
    if (lines[i].rfind("close(" + fd + ")", 0) == 0) return calls;
  }
  return 0;
}

// How many times the folder was read to its end (getdents64 until it gives 0).
int FolderReadings(const std::vector<std::string>& lines) {
  int readings = 0;
  for (const std::string& line : lines) {
    if (line.rfind("getdents64(", 0) == 0 && line.size() >= 4 &&
        line.compare(line.size() - 4, 4, " = 0") == 0) {
      ++readings;
    }
  }
  return readings;
}

// One redraw at the menu (a wrong key after the menu file changed), traced.
std::optional<std::vector<std::string>> TracedRedraw(gt::PtySession& s, Drive& drive,
                                                     const std::string& art) {
  drive.SetMenu(art);
  return TracedCalls(s.Pid(), [&] {
    const std::size_t before = s.Raw().size();
    s.Send("x");
    const auto t0 = Clock::now();
    PumpUntil(
        s, [&] { return s.Raw().size() != before || Clock::now() - t0 > milliseconds(500); },
        "output");
    ReadUntilQuiet(s, milliseconds(200), Clock::now());
  });
}

// The system calls that reading the menu file costs on a redraw, for its name in capitals
// (as the program asks for it) and in small letters (as the samples have it), beside what
// draw_floor makes of the same read; and how often a folder of 20,000 files with the menu
// spelled in mixed case is read on a redraw.
void BenchCalls(const Settings& settings, Report& report) {
  std::printf("System calls of a redraw, traced with strace\n");
  const ArtPair art = RealPair(settings, "real", LARGE_A, LARGE_B);
  struct Spelling {
    const char* name;
    const char* shown;
    int goal;  // five, and one more for each spelling asked before the one on the disk
  };
  for (const Spelling spelling : {Spelling{"APPANSI.ANS", "in capitals", 5},
                                  Spelling{"appansi.ans", "in small letters", 6}}) {
    Drive drive(art.a, art.a, spelling.name);
    auto s = StartProgram(settings, drive.dir.Path());
    ReachMenu(*s, drive);
    const auto lines = TracedRedraw(*s, drive, art.b);
    EndProgram(*s, "E");
    gt::TempDir floorDir;
    const fs::path sent = floorDir / "sent";
    gt::WriteFile(sent, "");
    auto floor =
        StartFloor(settings, settings.drawFloor,
                   {(drive.dir / drive.menuName).string(), sent.string()}, floorDir.Path());
    const auto floorLines = TracedCalls(floor->Pid(), [&] {
      floor->Send("k");
      ReadUntilQuiet(*floor, milliseconds(200), Clock::now());
    });
    EndFloor(*floor);
    if (!lines || !floorLines) {
      report.Note("calls: strace could not trace the program; not measured");
      return;
    }
    std::string names, floorNames;
    const int calls = CallsReading(*lines, spelling.name, names);
    const int floorCalls = CallsReading(*floorLines, spelling.name, floorNames);
    report.Add(
        {std::string("System calls to read the menu file on a redraw, named ") + spelling.shown,
         Fmt("%.0f", calls), Fmt("`draw_floor` %.0f", floorCalls), Fmt("<= %.0f", spelling.goal),
         calls > 0 && calls <= spelling.goal});
    report.Note(std::string("calls, ") + spelling.shown + ": " + names +
                "; draw_floor: " + floorNames);
  }

  constexpr int OTHER_FILES = 20'000;
  Drive drive(art.a, art.a, "AppAnsi.Ans");
  for (int i = 0; i < OTHER_FILES; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file%05d.dat", i);
    gt::WriteFile(drive.dir / name, "");
  }
  auto s = StartProgram(settings, drive.dir.Path());
  ReachMenu(*s, drive);
  // Changed by a file of another name, then by another spelling of the menu's: the spelling
  // the last reading found is asked first, so the first reads nothing and the second reads
  // the folder once.
  struct Change {
    const char* name;
    const char* shown;
  };
  for (const Change change : {Change{"CHANGED", "just changed"},
                              Change{"aPPANSI.ANS", "aPPANSI.ANS made and removed before each"}}) {
    std::vector<double> readings;
    for (int round = 0; round < 4; ++round) {
      gt::WriteFile(drive.dir / change.name, "");
      fs::remove(drive.dir / change.name);
      const auto lines = TracedRedraw(*s, drive, round % 2 == 0 ? art.b : art.a);
      if (!lines) break;
      readings.push_back(FolderReadings(*lines));
    }
    if (readings.empty()) break;
    report.Add({std::string("Readings of the folder per redraw (to its end), AppAnsi.Ans among "
                            "20,000 files, ") +
                    change.shown,
                Spread(readings, "%.0f", ""), "-", "<= 1 (one DOS open)",
                Summarise(readings).max <= 1});
  }
  EndProgram(*s, "E");
}

// Enter in a field until the cursor stands in the next one: the answer is written and forced
// to the disk (fdatasync) in between. Beside it, the bench itself writing as many bytes to a
// file in the same folder and forcing them to the disk.
void BenchAnswers(const Settings& settings, Report& report) {
  const int passes = std::max(1, settings.passes / 20);
  std::printf("Enter to the next field, answers forced to the disk, %d passes\n", passes);
  const Drive drive(gt::ReadFile(settings.artDir / "appansi.ans"),
                    gt::ReadFile(settings.artDir / "app2an.ans"));
  auto s = StartProgram(settings, drive.dir.Path());
  ReachMenu(*s, drive);
  static constexpr gt::CursorPos FIELDS[FORM_FIELD_COUNT] = {
      {5, 14}, {5, 48},  {6, 15},  {6, 48},  {6, 68},  {7, 13},  {7, 23},
      {7, 53}, {10, 28}, {11, 25}, {12, 23}, {13, 21}, {14, 19},
  };
  std::vector<double> enterMs, syncMs;
  const fs::path probe = drive.dir / "probe.dat";
  for (int pass = 0; pass < passes; ++pass) {
    OpenForm(*s);
    for (int field = 0; field + 1 < FORM_FIELD_COUNT; ++field) {
      s->Send("answer");
      PumpUntil(
          *s, [&] { return s->Cursor().column == FIELDS[field].column + 6; }, "the answer's echo");
      const gt::CursorPos next = FIELDS[field + 1];
      const auto t0 = Clock::now();
      s->Send("\r");
      PumpUntil(
          *s, [&] { return s->Cursor().row == next.row && s->Cursor().column == next.column; },
          "the cursor in the next field");
      enterMs.push_back(Ms(Clock::now() - t0));

      const auto f0 = Clock::now();
      FILE* file = std::fopen(probe.c_str(), "ab");
      if (file == nullptr) Fail("cannot write " + probe.string());
      std::fputs("answer\r\n", file);
      std::fflush(file);
      fdatasync(fileno(file));
      std::fclose(file);
      syncMs.push_back(Ms(Clock::now() - f0));
    }
    s->Send("\r");
    ReachMenu(*s, drive);
  }
  EndProgram(*s, "E");
  const double program = Summarise(enterMs).median, floor = Summarise(syncMs).median;
  report.Add({"Enter to the next field, the answer forced to the disk",
              Spread(enterMs, "%.3f", " ms"),
              "a write and fdatasync of the bench's own " + Spread(syncMs, "%.3f", " ms"),
              "median <= floor + 1 ms", program <= floor + 1});
  report.Note(Fmt("answers: an Enter costs %.3f ms more than the write and fdatasync alone",
                  program - floor));
}

void BenchGrowth(const Settings& settings, Report& report) {
  std::printf("Redraw CPU by size of the art, %d rounds each\n", settings.growthRounds);
  struct Size {
    const char* label;
    ArtPair real, dense;
  };
  const std::vector<Size> sizes = {
      {"1 KB",
       RealPair(settings, "1 KB", {"al-yop-ansilove.ans", "sgr-only.ans"},
                {"x84-xks-bcmp.ans", "sauce-after-eof.ans"}),
       DensePair(1024)},
      {"8 KB",
       RealPair(settings, "8 KB", {"moe-mb4k.ans", "ice-colours.ans"},
                {"al-rad-love.ans", "glyphs.ans"}),
       DensePair(8192)},
      {"32 KB", RealPair(settings, "32 KB", LARGE_A, LARGE_B), DensePair(FULL_SCREEN_FILE_BYTES)},
  };
  std::vector<std::vector<std::string>> rows;
  bool linear = true;
  for (const bool dense : {false, true}) {
    double lastMs = 0, lastBytes = 0;
    for (const Size& size : sizes) {
      const ArtPair& art = dense ? size.dense : size.real;
      const Redraw r = MeasureRedraw(settings, art, settings.growthRounds);
      const double ms = Summarise(r.programCpuMs).median;
      const double floorMs = Summarise(r.floorCpuMs).median;
      std::string growth = "-";
      if (lastBytes > 0) {
        // Growing no faster than linearly: the cost rises at most as much as the bytes do.
        const double costRatio = ms / lastMs, byteRatio = r.artBytes / lastBytes;
        growth = Fmt("%.2fx for %.2fx the bytes", costRatio, byteRatio);
        linear = linear && costRatio <= byteRatio;
      }
      rows.push_back({dense ? "dense" : "real", size.label, Fmt("%.0f", r.artBytes),
                      Spread(r.programCpuMs, "%.3f", " ms"),
                      Fmt("%.1f", 1000 * ms * 1024 / r.artBytes),
                      Spread(r.floorCpuMs, "%.3f", " ms"), Fmt("%.2fx", ms / floorMs),
                      Spread(r.programBytes, "%.0f", ""), growth});
      lastMs = ms;
      lastBytes = r.artBytes;
    }
  }
  report.Table("### Redraw CPU by size of the art (wrong menu key, the file changed each round)",
               {"Art", "Size", "File bytes", "Program CPU", "µs per KB of file", "Floor CPU",
                "Ratio", "Bytes sent", "Growth from the size before"},
               rows);
  report.Add({"Redraw CPU growth, 1 -> 8 -> 32 KB, real and dense art",
              linear ? "no faster than the bytes" : "faster than the bytes", "-",
              "no faster than linear", linear});
}

// ---------------------------------------------------------------- drawing, timed against cat

struct Draw {
  std::vector<double> ms;  // key written -> last byte on the terminal
  std::vector<double> bytes;
  int worstMismatch = 0;
};

void Record(Draw& d, gt::PtySession& s, Clock::time_point t0, std::size_t before,
            const platform::VideoBuffer* expected) {
  d.ms.push_back(Ms(ReadUntilQuiet(s, SETTLED, t0) - t0));
  d.bytes.push_back(static_cast<double>(s.Raw().size() - before));
  if (expected != nullptr)
    d.worstMismatch = std::max(d.worstMismatch, GlyphMismatches(s, *expected));
}

// One `cat` of `file` in a fresh terminal, from the key that starts it: what a user would
// see from a plain terminal program.
void CatOnce(const Settings& settings, const fs::path& dir, const std::string& file,
             const platform::VideoBuffer* expected, Draw& d) {
  auto s = StartOther(settings, "/bin/sh",
                      {"-c",
                       "stty raw -echo; printf '\\033[H\\033[2J'; head -c 1 >/dev/null; "
                       "exec cat " +
                           file},
                      dir);
  PumpUntil(
      *s, [&] { return !s->Raw().empty(); }, "the shell in raw mode");
  ReadUntilQuiet(*s, milliseconds(50), Clock::now());
  const std::size_t before = s->Raw().size();
  const auto t0 = Clock::now();
  s->Send("k");
  Record(d, *s, t0, before, expected);
  s->WaitForExit(STEP_DEADLINE);
}

std::string DrawText(const Draw& d) {
  return Spread(d.ms, "%.2f", " ms") + Fmt(", %.0f bytes", Summarise(d.bytes).median);
}

void BenchDraw(const Settings& settings, Report& report) {
  const std::string menuArt = DenseArt(FULL_SCREEN_FILE_BYTES, 1);
  const std::string formArt = DenseArt(FULL_SCREEN_FILE_BYTES, 2);
  std::printf("Drawing a %zu-byte screen of dense art, %d rounds, in turn with cat\n",
              menuArt.size(), settings.drawRounds);
  const Drive drive(menuArt, formArt);
  gt::TempDir catDir;
  // The art as UTF-8 and the line end the program adds; and a one-byte file, to show how much
  // of cat's time is only its start.
  gt::WriteFile(catDir / "form.txt", ArtAsUtf8(formArt) + "\r\n");
  gt::WriteFile(catDir / "menu.txt", ArtAsUtf8(menuArt) + "\r\n");
  gt::WriteFile(catDir / "k.txt", "k");
  auto s = StartProgram(settings, drive.dir.Path());
  ReachMenu(*s, drive);
  const platform::VideoBuffer menuScreen = drive.MenuScreen();
  const platform::VideoBuffer formScreen = drive.FormScreen();
  const platform::VideoBuffer formAlone = ScreenOf(formArt);
  Draw form, menu, same, catForm, catMenu, catStart;
  for (int i = 0; i < settings.drawRounds; ++i) {
    // The menu key D: the form file over the menu.
    std::size_t before = s->Raw().size();
    auto t0 = Clock::now();
    s->Send("D");
    Record(form, *s, t0, before, &formScreen);
    // Thirteen empty answers, then the key that ends the closing pause: the menu again.
    s->Send(std::string(FORM_FIELD_COUNT, '\r'));
    PumpUntil(
        *s, [&] { return fs::file_size(drive.dir / "DEAD.TXT") == 2 * FORM_FIELD_COUNT; },
        "thirteen answers on disk");
    ReadUntilQuiet(*s, SETTLED, Clock::now());
    before = s->Raw().size();
    t0 = Clock::now();
    s->Send("x");
    Record(menu, *s, t0, before, &menuScreen);
    // A key that is no choice, the file unchanged: the same menu, cleared and drawn again.
    before = s->Raw().size();
    t0 = Clock::now();
    s->Send("x");
    Record(same, *s, t0, before, &menuScreen);

    CatOnce(settings, catDir.Path(), "form.txt", &formAlone, catForm);
    CatOnce(settings, catDir.Path(), "menu.txt", &menuScreen, catMenu);
    CatOnce(settings, catDir.Path(), "k.txt", nullptr, catStart);
  }
  EndProgram(*s, "E");

  const double pForm = Summarise(form.ms).median, pMenu = Summarise(menu.ms).median;
  const double fForm = Summarise(catForm.ms).median, fMenu = Summarise(catMenu.ms).median;
  report.Add({"Draw time: menu key D -> full form screen", DrawText(form),
              "`cat` " + DrawText(catForm), "median <= 3x `cat`", pForm <= 3 * fForm});
  report.Add({"Draw time: key ending the pause -> full menu", DrawText(menu),
              "`cat` " + DrawText(catMenu), "median <= 3x `cat`", pMenu <= 3 * fMenu});
  report.Add({"Wrong menu key, menu file unchanged", Spread(same.bytes, "%.0f", " bytes"), "-",
              "0 bytes", Summarise(same.bytes).max == 0});
  const double start = Summarise(catStart.ms).median;
  report.Note(Fmt("draw: ratios to cat: form %.2fx, menu %.2fx; cat of one byte takes %.2f ms, ",
                  pForm / fForm, pMenu / fMenu, start) +
              Fmt("so the art is %.2f ms of cat's time", fMenu - start));
  report.Note(
      Fmt("draw: cells whose glyph differs from the console driver's picture: "
          "program %.0f, cat %.0f",
          std::max(form.worstMismatch, menu.worstMismatch),
          std::max(catForm.worstMismatch, catMenu.worstMismatch)));
}

// ---------------------------------------------------------------- memory

std::string Answers(int pass) {
  std::string keys;
  for (int field = 1; field <= FORM_FIELD_COUNT; ++field) {
    keys += "pass " + std::to_string(pass) + " field " + std::to_string(field) + "\r";
  }
  return keys;
}

double Mib(long long kib) {
  return static_cast<double>(kib) / 1024.0;
}

void BenchMemory(const Settings& settings, Report& report) {
  std::printf("Memory over %d form passes (generated %zu-byte screens)\n", settings.passes,
              FULL_SCREEN_FILE_BYTES);
  // The floor: the smallest C++ program on a terminal, waiting for a key.
  gt::TempDir floorDir;
  auto floorSession = StartFloor(settings, settings.echoFloor, {}, floorDir.Path());
  const long long floorHwm = StatusField(floorSession->Pid(), "VmHWM");
  EndFloor(*floorSession);

  const Drive drive(DenseArt(FULL_SCREEN_FILE_BYTES, 1), DenseArt(FULL_SCREEN_FILE_BYTES, 2));
  auto s = StartProgram(settings, drive.dir.Path());
  ReachMenu(*s, drive);
  const long long startRss = StatusField(s->Pid(), "VmRSS");
  long long rss10 = 0, rssLast = 0;
  int fds10 = 0, fdsLast = 0;
  const auto t0 = Clock::now();
  for (int pass = 1; pass <= settings.passes; ++pass) {
    // D ends the previous pass's closing pause and is then the menu's choice; the answers
    // wait in the terminal until the form takes them.
    s->Send("D" + Answers(pass));
    const std::string last = "pass " + std::to_string(pass) + " field 13\r\n";
    PumpUntil(
        *s,
        [&] {
          std::error_code e;
          if (fs::file_size(drive.dir / "DEAD.TXT", e) < last.size() || e) return false;
          const std::string answers = gt::ReadFile(drive.dir / "DEAD.TXT");
          return answers.size() >= last.size() &&
                 answers.compare(answers.size() - last.size(), last.size(), last) == 0;
        },
        "the last answer of pass " + std::to_string(pass));
    // Asleep in the closing pause, which the next key ends.
    ReadUntilQuiet(*s, milliseconds(100), Clock::now());
    if (pass == std::min(10, settings.passes)) {
      rss10 = StatusField(s->Pid(), "VmRSS");
      fds10 = OpenDescriptors(s->Pid());
    }
    if (pass == settings.passes) {
      rssLast = StatusField(s->Pid(), "VmRSS");
      fdsLast = OpenDescriptors(s->Pid());
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  const long long hwm = StatusField(s->Pid(), "VmHWM");
  EndProgram(*s, "E");
  if (!s->Status() || !s->Status()->ExitedWith(0)) Fail("the program ended badly");

  report.Add({"Peak resident size over " + std::to_string(settings.passes) + " passes (VmHWM)",
              Fmt("%.2f MiB", Mib(hwm)), Fmt("%.2f MiB (`echo_floor`)", Mib(floorHwm)), "< 8 MiB",
              Mib(hwm) < 8});
  report.Add({"VmRSS after pass 10 -> after pass " + std::to_string(settings.passes),
              Fmt("%.0f -> %.0f KiB", static_cast<double>(rss10), static_cast<double>(rssLast)),
              Fmt("%.0f KiB at the first menu", static_cast<double>(startRss)), "no growth",
              rssLast <= rss10});
  report.Note(
      Fmt("memory: open descriptors after pass 10: %.0f, after the last: %.0f; %.1f s for all "
          "passes",
          fds10, fdsLast, seconds));
}

// ---------------------------------------------------------------- the command line

void Usage() {
  std::printf(
      "usage: terminal_bench [options] [start] [idle] [echo] [redraw] [folder] [calls] [answers] "
      "[growth]\n"
      "                      [draw] [memory]\n"
      "  --program PATH    the program to measure (default: the one built with this)\n"
      "  --keys N          keystrokes for the echo benchmark (1000)\n"
      "  --passes N        form passes for the memory benchmark (100), a twentieth of them\n"
      "                    for the answers benchmark\n"
      "  --idle-seconds N  wall time of each idle round (3)\n"
      "  --idle-rounds N   idle rounds, and rounds through the report's pauses (3)\n"
      "  --rounds N        screens drawn per case, timed against cat (20)\n"
      "  --redraw-rounds N redraws measured for CPU (60), --growth-rounds N per size (12)\n"
      "  --start-rounds N  start-ups (10)\n"
      "  --truecolor       announce COLORTERM=truecolor to both program and floors\n");
}

Settings Parse(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto number = [&] {
      if (i + 1 >= argc) Fail(a + " needs a number");
      return std::atoi(argv[++i]);
    };
    if (a == "--program" && i + 1 < argc) {
      settings.program = argv[++i];
    } else if (a == "--keys") {
      settings.keys = number();
    } else if (a == "--passes") {
      settings.passes = number();
    } else if (a == "--idle-seconds") {
      settings.idleSeconds = number();
    } else if (a == "--idle-rounds") {
      settings.idleRounds = number();
    } else if (a == "--rounds") {
      settings.drawRounds = number();
    } else if (a == "--redraw-rounds") {
      settings.redrawRounds = number();
    } else if (a == "--growth-rounds") {
      settings.growthRounds = number();
    } else if (a == "--start-rounds") {
      settings.startRounds = number();
    } else if (a == "--truecolor") {
      settings.colorTerm = "truecolor";
    } else if (a == "start" || a == "idle" || a == "echo" || a == "redraw" || a == "folder" ||
               a == "calls" || a == "answers" || a == "growth" || a == "draw" || a == "memory") {
      settings.only.insert(a);
    } else {
      Usage();
      std::exit(a == "--help" || a == "-h" ? 0 : 2);
    }
  }
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Settings settings = Parse(argc, argv);
    std::printf("program %s, terminal 80x25 xterm-256color%s, %u cores\n", settings.program.c_str(),
                settings.colorTerm ? ", COLORTERM=truecolor" : "",
                std::thread::hardware_concurrency());
    Report report;
    if (settings.Wants("start")) BenchStart(settings, report);
    if (settings.Wants("idle")) BenchIdle(settings, report);
    if (settings.Wants("echo")) BenchEcho(settings, report);
    if (settings.Wants("redraw")) BenchRedraw(settings, report);
    if (settings.Wants("folder")) BenchFolder(settings, report);
    if (settings.Wants("calls")) BenchCalls(settings, report);
    if (settings.Wants("answers")) BenchAnswers(settings, report);
    if (settings.Wants("growth")) BenchGrowth(settings, report);
    if (settings.Wants("draw")) BenchDraw(settings, report);
    if (settings.Wants("memory")) BenchMemory(settings, report);
    report.PrintAll();
    return report.AllMet() ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "terminal_bench: %s\n", e.what());
    return 2;
  }
}
