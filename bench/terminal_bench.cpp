// Benchmarks of the real program in a pseudo-terminal, each figure beside the floor that a
// trivial program reaches in the same run: idle CPU, keystroke to echo, bytes per keystroke,
// drawing a full screen, memory over many form passes. Run by hand; see README.md.
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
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
using grivelholm::bench::FolderArt;
using grivelholm::bench::FULL_SCREEN_FILE_BYTES;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The place of the first typed character of the form's first field.
constexpr gt::CursorPos FIRST_FIELD{5, 14};
constexpr int FORM_FIELD_COUNT = 13;
// Output that stops for this long means the program has drawn everything and sleeps.
constexpr milliseconds SETTLED{300};
// Trailing bytes of one echo (a cursor move after the glyph) come within this.
constexpr milliseconds ECHO_TAIL{3};
// Keeps a broken run from hanging; nothing is measured against it.
constexpr milliseconds STEP_DEADLINE{20000};

struct Settings {
  std::string program = GRIVELHOLM_BINARY;
  std::string echoFloor = GRIVELHOLM_ECHO_FLOOR;
  fs::path artDir = GRIVELHOLM_ART_DIR;
  fs::path corpusDir = fs::path(GRIVELHOLM_SHARED_DIR) / "art-corpus";
  int keys = 1000;
  int passes = 100;
  int idleSeconds = 10;
  int drawRounds = 20;
  bool corpusArt = false;  // draw corpus art rather than the generated art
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

// A drive C: with the two screen files.
struct Drive {
  gt::TempDir dir;
  std::string menu, form;
  Drive(std::string menuArt, std::string formArt)
      : menu(std::move(menuArt)), form(std::move(formArt)) {
    gt::WriteFile(dir / "appansi.ans", menu);
    gt::WriteFile(dir / "app2an.ans", form);
  }
  // The screen after the menu pass: cleared, then the menu file and its line end.
  platform::VideoBuffer MenuScreen(platform::CursorPosition* cursorAfter = nullptr) const {
    platform::VideoBuffer video;
    platform::CursorPosition cursor;
    DrawWithConsole(menu + "\r\n", video, cursor);
    if (cursorAfter != nullptr) *cursorAfter = cursor;
    return video;
  }
  // The form file drawn over the menu, where the menu left the console's cursor.
  platform::VideoBuffer FormScreen() const {
    platform::CursorPosition cursor;
    platform::VideoBuffer video = MenuScreen(&cursor);
    DrawWithConsole(form + "\r\n", video, cursor);
    return video;
  }
};

std::unique_ptr<gt::PtySession> StartProgram(const Settings& settings, const Drive& drive) {
  gt::SessionOptions o;
  o.program = settings.program;
  o.workingDirectory = drive.dir.Path();
  o.colorTerm = settings.colorTerm;
  return std::make_unique<gt::PtySession>(o);
}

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

std::string Fmt(const char* format, double a, double b = 0, double c = 0) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, format, a, b, c);
  return buffer;
}

// Rows as they are measured, and at the end as a Markdown table for the README.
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
  }
  void PrintTable() const {
    std::printf("\n| Figure | Measured | Floor | Goal | |\n|---|---|---|---|---|\n");
    for (const Row& r : rows_) {
      std::printf("| %s | %s | %s | %s | %s |\n", r.figure.c_str(), r.measured.c_str(),
                  r.floor.c_str(), r.goal.c_str(), r.met ? "met" : "**missed**");
    }
  }
  bool AllMet() const {
    return std::all_of(rows_.begin(), rows_.end(), [](const Row& r) { return r.met; });
  }

 private:
  std::vector<Row> rows_;
};

// ---------------------------------------------------------------- idle CPU

struct Idle {
  double statPercent = 0, runPercent = 0, wakeupsPerSecond = 0;
};

Idle MeasureIdle(gt::PtySession& s, int seconds) {
  const CpuSample a = SampleCpu(s.Pid());
  while (Clock::now() - a.at < std::chrono::seconds(seconds)) s.Pump(milliseconds(200));
  const CpuSample b = SampleCpu(s.Pid());
  const double wall = std::chrono::duration<double>(b.at - a.at).count();
  Idle idle;
  idle.statPercent = 100 * (b.statSeconds - a.statSeconds) / wall;
  idle.runPercent = 100 * (b.runSeconds - a.runSeconds) / wall;
  idle.wakeupsPerSecond = static_cast<double>(b.voluntarySwitches - a.voluntarySwitches) / wall;
  return idle;
}

std::string IdleText(const Idle& idle) {
  return Fmt("%.2f%% (on CPU %.4f%%, %.1f wakeups/s)", idle.statPercent, idle.runPercent,
             idle.wakeupsPerSecond);
}

void BenchIdle(const Settings& settings, Report& report) {
  std::printf("Idle CPU over %d s of wall time\n", settings.idleSeconds);
  gt::TempDir floorDir;
  auto sleeper = StartOther(settings, "/bin/sleep", {"3600"}, floorDir.Path());
  ReadUntilQuiet(*sleeper, SETTLED, Clock::now());  // past its start-up
  const Idle floor = MeasureIdle(*sleeper, settings.idleSeconds);

  const Drive drive(gt::ReadFile(settings.artDir / "appansi.ans"),
                    gt::ReadFile(settings.artDir / "app2an.ans"));
  auto s = StartProgram(settings, drive);
  ReachMenu(*s, drive);
  const Idle menu = MeasureIdle(*s, settings.idleSeconds);
  OpenForm(*s);
  const Idle field = MeasureIdle(*s, settings.idleSeconds);
  EndProgram(*s, std::string(FORM_FIELD_COUNT, '\r') + "E");

  const std::string floorText = "`sleep` " + IdleText(floor);
  report.Add({"Idle CPU, menu key wait", IdleText(menu), floorText, "< 1% of a core",
              menu.statPercent < 1 && menu.runPercent < 1});
  report.Add({"Idle CPU, field key wait", IdleText(field), floorText, "< 1% of a core",
              field.statPercent < 1 && field.runPercent < 1});
}

// ---------------------------------------------------------------- keystroke to echo

struct Echo {
  std::vector<double> latencyMs;    // key written -> glyph on the terminal
  std::vector<double> firstByteMs;  // key written -> first byte of the answer
  std::vector<double> keyBytes;     // bytes sent for one echoed character
  std::vector<double> eraseBytes;   // bytes sent for one Backspace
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

// Types `keys` characters, each followed by `erase`, so the line never grows. The character
// lands where the cursor stood; the erase brings the cursor back there (and, for the
// program, blanks the cell).
Echo MeasureEcho(gt::PtySession& s, int keys, const std::string& erase, bool eraseBlanks) {
  static const char KEYS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  Echo echo;
  for (int i = 0; i < keys; ++i) {
    const char key = KEYS[static_cast<std::size_t>(i) % (sizeof KEYS - 1)];
    const gt::CursorPos at = s.Cursor();
    std::size_t before = s.Raw().size();
    const auto t0 = Clock::now();
    s.Send(std::string(1, key));
    std::optional<Clock::time_point> first;
    PumpUntil(
        s,
        [&] {
          if (!first && s.Raw().size() != before) first = Clock::now();
          return s.CellAt(at.row, at.column).glyph == static_cast<char32_t>(key);
        },
        "the echo of a key");
    const auto t1 = Clock::now();
    ReadUntilQuiet(s, ECHO_TAIL, t1);
    echo.latencyMs.push_back(Ms(t1 - t0));
    echo.firstByteMs.push_back(Ms(first.value_or(t1) - t0));
    echo.keyBytes.push_back(static_cast<double>(s.Raw().size() - before));
    if (i == 1) echo.firstKeyBytes = s.Raw().substr(before);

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
    if (i == 1) echo.firstEraseBytes = s.Raw().substr(before);
  }
  return echo;
}

void BenchEcho(const Settings& settings, Report& report) {
  std::printf("Keystroke to echo over %d keys\n", settings.keys);
  gt::TempDir floorDir;
  auto floorSession = StartOther(settings, settings.echoFloor, {}, floorDir.Path());
  PumpUntil(
      *floorSession, [&] { return !floorSession->Raw().empty(); }, "the floor in raw mode");
  const Echo floor = MeasureEcho(*floorSession, settings.keys, "\b", false);
  floorSession->Send("\x04");
  floorSession->WaitForExit(STEP_DEADLINE);

  const Drive drive(gt::ReadFile(settings.artDir / "appansi.ans"),
                    gt::ReadFile(settings.artDir / "app2an.ans"));
  auto s = StartProgram(settings, drive);
  ReachMenu(*s, drive);
  OpenForm(*s);
  const Echo program = MeasureEcho(*s, settings.keys, "\x7f", true);
  EndProgram(*s, std::string(FORM_FIELD_COUNT, '\r') + "E");

  const Summary p = Summarise(program.latencyMs), f = Summarise(floor.latencyMs);
  const Summary pFirst = Summarise(program.firstByteMs);
  report.Add({"Keystroke to echo, median / p99", Fmt("%.3f / %.3f ms", p.median, p.p99),
              Fmt("%.3f / %.3f ms", f.median, f.p99), "median <= 2x floor",
              p.median <= 2 * f.median});
  report.Note(Fmt("program: first byte after %.3f ms (median); echo max %.3f ms; %.2fx the floor",
                  pFirst.median, p.max, p.median / f.median));
  const Summary kb = Summarise(program.keyBytes), eb = Summarise(program.eraseBytes);
  const Summary fkb = Summarise(floor.keyBytes);
  report.Add({"Bytes written per echoed character", Fmt("%.1f (max %.0f)", kb.mean, kb.max),
              Fmt("%.0f", fkb.mean), "<= 32", kb.max <= 32});
  report.Note(Fmt("Backspace: %.1f bytes (max %.0f)", eb.mean, eb.max));
  report.Note("the second key sent \"" + Escaped(program.firstKeyBytes) + "\", its Backspace \"" +
              Escaped(program.firstEraseBytes) + "\"");
}

// ---------------------------------------------------------------- drawing a screen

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

// `cat` of `text` in a fresh terminal, from the key that starts it; the screen is compared
// with `expected` when there is one.
Draw CatFloor(const Settings& settings, const std::string& text,
              const platform::VideoBuffer* expected, int rounds) {
  gt::TempDir dir;
  gt::WriteFile(dir / "art.txt", text);
  Draw d;
  for (int i = 0; i < rounds; ++i) {
    auto s = StartOther(settings, "/bin/sh",
                        {"-c",
                         "stty raw -echo; printf '\\033[H\\033[2J'; head -c 1 >/dev/null; "
                         "exec cat art.txt"},
                        dir.Path());
    PumpUntil(
        *s, [&] { return !s->Raw().empty(); }, "the shell in raw mode");
    ReadUntilQuiet(*s, milliseconds(50), Clock::now());
    const std::size_t before = s->Raw().size();
    const auto t0 = Clock::now();
    s->Send("k");
    Record(d, *s, t0, before, expected);
    s->WaitForExit(STEP_DEADLINE);
  }
  return d;
}

// The floor for drawing: the art as UTF-8 and the line end the program adds.
Draw DrawFloor(const Settings& settings, const std::string& art, int rounds) {
  platform::VideoBuffer expected;
  platform::CursorPosition cursor;
  DrawWithConsole(art + "\r\n", expected, cursor);
  return CatFloor(settings, ArtAsUtf8(art) + "\r\n", settings.corpusArt ? nullptr : &expected,
                  rounds);
}

std::string DrawText(const Draw& d) {
  const Summary t = Summarise(d.ms), b = Summarise(d.bytes);
  return Fmt("%.2f ms (min %.2f), %.0f bytes", t.median, t.min, b.median);
}

std::string FloorText(const Draw& d) {
  return "`cat` " + DrawText(d);
}

void BenchDraw(const Settings& settings, Report& report) {
  std::string menuArt, formArt;
  if (settings.corpusArt) {
    // Two stretches of the corpus, so that the two screens differ.
    menuArt = FolderArt(settings.corpusDir, FULL_SCREEN_FILE_BYTES, 0);
    formArt = FolderArt(settings.corpusDir, FULL_SCREEN_FILE_BYTES, FULL_SCREEN_FILE_BYTES);
    if (menuArt.empty() || formArt.empty())
      Fail("too little art in " + settings.corpusDir.string());
  } else {
    menuArt = DenseArt(FULL_SCREEN_FILE_BYTES, 1);
    formArt = DenseArt(FULL_SCREEN_FILE_BYTES, 2);
  }
  std::printf("Drawing a %zu-byte screen (%s art), %d rounds\n", menuArt.size(),
              settings.corpusArt ? "corpus" : "generated", settings.drawRounds);

  const Drive drive(menuArt, formArt);
  auto s = StartProgram(settings, drive);
  ReachMenu(*s, drive);
  const platform::VideoBuffer menuScreen = drive.MenuScreen();
  const platform::VideoBuffer formScreen = drive.FormScreen();
  Draw form, menu, same;
  for (int i = 0; i < settings.drawRounds; ++i) {
    // The menu key D: the form file over the menu.
    std::size_t before = s->Raw().size();
    auto t0 = Clock::now();
    s->Send("D");
    Record(form, *s, t0, before, settings.corpusArt ? nullptr : &formScreen);
    // Thirteen empty answers, then the key that ends the closing pause: the menu again.
    s->Send(std::string(FORM_FIELD_COUNT, '\r'));
    PumpUntil(
        *s, [&] { return fs::file_size(drive.dir / "DEAD.TXT") == 2 * FORM_FIELD_COUNT; },
        "thirteen answers on disk");
    ReadUntilQuiet(*s, SETTLED, Clock::now());
    before = s->Raw().size();
    t0 = Clock::now();
    s->Send("x");
    Record(menu, *s, t0, before, settings.corpusArt ? nullptr : &menuScreen);
    // A key that is no choice: the same menu, cleared and drawn again.
    before = s->Raw().size();
    t0 = Clock::now();
    s->Send("x");
    Record(same, *s, t0, before, settings.corpusArt ? nullptr : &menuScreen);
  }
  EndProgram(*s, "E");

  const Draw floorForm = DrawFloor(settings, formArt, settings.drawRounds);
  const Draw floorMenu = DrawFloor(settings, menuArt, settings.drawRounds);
  const double fMenu = Summarise(floorMenu.ms).median, fForm = Summarise(floorForm.ms).median;
  const double pForm = Summarise(form.ms).median, pMenu = Summarise(menu.ms).median;
  const std::string kind = settings.corpusArt ? " (corpus art)" : "";
  report.Add({"Draw: menu key D -> full form screen" + kind, DrawText(form), FloorText(floorForm),
              "<= 3x floor", pForm <= 3 * fForm});
  report.Add({"Draw: key ending the pause -> full menu" + kind, DrawText(menu),
              FloorText(floorMenu), "<= 3x floor", pMenu <= 3 * fMenu});
  // Nothing on the screen changes, so nothing need be sent: a check of the renderer's diff.
  report.Add({"Draw: wrong menu key -> same menu again" + kind,
              Fmt("%.0f bytes", Summarise(same.bytes).max), "-", "(no goal)", true});
  // How much of the floor is the start of cat itself rather than the art on the terminal.
  const double startup = Summarise(CatFloor(settings, "k", nullptr, settings.drawRounds).ms).median;
  report.Note(Fmt("ratios to the floor: form %.2fx, menu %.2fx; ", pForm / fForm, pMenu / fMenu) +
              Fmt("cat of one byte takes %.2f ms, so the art alone is %.2f ms of the floor",
                  startup, fMenu - startup));
  if (!settings.corpusArt) {
    report.Note(
        Fmt("cells whose glyph differs from the console driver's picture: program %.0f, "
            "cat %.0f",
            std::max(form.worstMismatch, menu.worstMismatch),
            std::max(floorForm.worstMismatch, floorMenu.worstMismatch)));
  }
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
  auto floorSession = StartOther(settings, settings.echoFloor, {}, floorDir.Path());
  PumpUntil(
      *floorSession, [&] { return !floorSession->Raw().empty(); }, "the floor in raw mode");
  const long long floorHwm = StatusField(floorSession->Pid(), "VmHWM");
  floorSession->Send("\x04");
  floorSession->WaitForExit(STEP_DEADLINE);

  const Drive drive(DenseArt(FULL_SCREEN_FILE_BYTES, 1), DenseArt(FULL_SCREEN_FILE_BYTES, 2));
  auto s = StartProgram(settings, drive);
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
              Fmt("%.2f MiB", Mib(hwm)), Fmt("%.2f MiB (echo floor)", Mib(floorHwm)), "< 8 MiB",
              Mib(hwm) < 8});
  report.Add({"VmRSS after pass 10 -> after pass " + std::to_string(settings.passes),
              Fmt("%.0f -> %.0f KiB", static_cast<double>(rss10), static_cast<double>(rssLast)),
              Fmt("%.0f KiB at the first menu", static_cast<double>(startRss)), "no growth",
              rssLast <= rss10});
  report.Note(
      Fmt("open descriptors after pass 10: %.0f, after the last: %.0f; %.1f s for all passes",
          fds10, fdsLast, seconds));
}

// ---------------------------------------------------------------- the command line

void Usage() {
  std::printf(
      "usage: terminal_bench [options] [idle] [echo] [draw] [memory]\n"
      "  --program PATH   the program to measure (default: the one built with this)\n"
      "  --keys N         keystrokes for the echo benchmark (1000)\n"
      "  --passes N       form passes for the memory benchmark (100)\n"
      "  --idle-seconds N wall time of each idle measurement (10)\n"
      "  --rounds N       screens drawn per case (20)\n"
      "  --corpus-art     draw art from the art corpus instead of generated art\n"
      "  --truecolor      announce COLORTERM=truecolor to both program and floors\n");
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
    } else if (a == "--rounds") {
      settings.drawRounds = number();
    } else if (a == "--corpus-art") {
      settings.corpusArt = true;
    } else if (a == "--truecolor") {
      settings.colorTerm = "truecolor";
    } else if (a == "idle" || a == "echo" || a == "draw" || a == "memory") {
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
    std::printf("program %s, terminal 80x25 xterm-256color%s\n", settings.program.c_str(),
                settings.colorTerm ? ", COLORTERM=truecolor" : "");
    Report report;
    if (settings.Wants("idle")) BenchIdle(settings, report);
    if (settings.Wants("echo")) BenchEcho(settings, report);
    if (settings.Wants("draw")) BenchDraw(settings, report);
    if (settings.Wants("memory")) BenchMemory(settings, report);
    report.PrintTable();
    return report.AllMet() ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "terminal_bench: %s\n", e.what());
    return 2;
  }
}
