// Faults a user meets on a real terminal: the window closed or the program killed at any
// moment, a terminal shrunk and grown again, a long session, and the failures of a full disk,
// a read-only answer file and broken screen files. Each must keep what is on disk and leave
// the terminal as it found it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/program_fixture.h"

namespace grivelholm::terminal {
namespace {

namespace fs = std::filesystem;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// One second, as a user closing the window expects, with room for a loaded machine. A
// program that first sits out the form's two-second pause is still caught.
constexpr milliseconds GONE_WITHIN{1500};
// CPU the program may use from the hang-up or the signal to its end; a spin on the dead
// terminal would use all of the time up to the deadline.
constexpr microseconds CPU_AFTER_THE_END{500'000};

struct Field {
  int row;
  int column;
};
constexpr Field FIRST_FIELD{5, 14};
constexpr Field SECOND_FIELD{5, 48};
constexpr Field FOURTH_FIELD{6, 48};

constexpr std::array<std::string_view, 13> ANSWERS = {
    "Nightfall", "Kari Nordmann", "Oslo, Norway", "Norway",   "+47 555 01234", "19",    "ACiD",
    "486DX2",    "7 years",       "Dawn pack",    "to learn", "a BBS list",    "thanks"};

std::string Lines(std::size_t count) {
  std::string lines;
  for (std::size_t i = 0; i < count; ++i) lines += std::string(ANSWERS[i]) + "\r\n";
  return lines;
}

std::string Typed(std::size_t count) {
  std::string keys;
  for (std::size_t i = 0; i < count; ++i) keys += std::string(ANSWERS[i]) + "\r";
  return keys;
}

bool WholeBar(const PtySession& s) {
  return s.RowCp437(17).find(std::string(72, '\xB2')) == 4;
}

// --- what /proc tells about the running program

std::size_t OpenDescriptors(pid_t pid) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    ++count;
  }
  return count;
}

long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

// Bytes read so far through read() and its kin: each pass of the menu reads its screen file.
long long BytesReadSoFar(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string line;
  while (std::getline(io, line)) {
    if (line.starts_with("rchar:")) return std::stoll(line.substr(6));
  }
  return -1;
}

// User + system time so far, from the fields after the command name in /proc/PID/stat.
microseconds CpuSoFar(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::vector<std::string> field;
  for (std::string f; fields >> f;) field.push_back(f);
  if (field.size() < 13) return microseconds{0};
  const long ticks = std::stol(field[11]) + std::stol(field[12]);  // utime, stime
  return microseconds(ticks * 1'000'000 / sysconf(_SC_CLK_TCK));
}

// --- the screen, cell by cell

struct Shown {
  char32_t glyph;
  Rgb fg, bg;
  bool blink, reverse;
  friend bool operator==(const Shown&, const Shown&) = default;
};

struct Picture {
  std::vector<Shown> cells;  // 25 rows of 80
  CursorPos cursor;
  bool cursorVisible = false;
  Shown& At(int row, int column) {
    return cells[static_cast<std::size_t>((row - 1) * 80 + column - 1)];
  }
};

Picture Snapshot(const PtySession& s) {
  Picture p;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const ScreenCell c = s.CellAt(row, column);
      p.cells.push_back({c.glyph, c.fgRgb, c.bgRgb, c.blink, c.reverse});
    }
  }
  p.cursor = s.Cursor();
  p.cursorVisible = s.CursorVisible();
  return p;
}

bool SamePicture(const PtySession& s, const Picture& want) {
  if (s.Rows() != 25 || s.Columns() != 80) return false;
  const Picture got = Snapshot(s);
  return got.cells == want.cells && got.cursor.row == want.cursor.row &&
         got.cursor.column == want.cursor.column && got.cursorVisible == want.cursorVisible;
}

class FaultTest : public ProgramTest {
 protected:
  void SetUp() override {
    PutOurMenu();
    PutOurForm();
  }

  // Starts the program and ends each of the report's five pauses with a space, which the
  // menu then takes as five wrong keys; the run is at the menu's key wait afterwards.
  std::unique_ptr<PtySession> StartAtMenu(const SessionOptions& options) {
    auto s = Start(options);
    HurryReport(*s);
    EXPECT_TRUE(WaitForOurMenu(*s));
    return s;
  }
  std::unique_ptr<PtySession> StartAtMenu() { return StartAtMenu(Options()); }

  static void HurryReport(PtySession& s) {
    const std::array<std::string_view, 5> labels = {
        "Processor:", "System Date:", "System Time:", "DOS Version:", "Video Display:"};
    for (std::size_t i = 0; i < labels.size(); ++i) {
      ASSERT_TRUE(s.WaitForText(static_cast<int>(i) + 2, labels[i]));
      s.Send(" ");
    }
  }

  static ::testing::AssertionResult WaitForFieldText(PtySession& s, Field f, std::string_view text,
                                                     std::string_view what) {
    const std::string shown(text);
    // The screen comes in more than one read when it is painted whole; the answer is being
    // typed once the cursor stands after the text, which is sent last.
    return s.WaitUntil(
        [f, shown](const PtySession& t) {
          const int length = static_cast<int>(shown.size());
          return t.TextAt(f.row, f.column, length) == shown && t.CursorVisible() &&
                 t.Cursor().row == f.row && t.Cursor().column == f.column + length;
        },
        what);
  }
};

// ------------------------------------------------ ends at the menu, in a field, in the pause

enum class Place { Menu, Field, Pause };

struct PlaceCase {
  const char* name;
  Place place;
  std::size_t linesKept;  // lines of DEAD.TXT entered before the end
};
constexpr std::array<PlaceCase, 3> PLACES = {{
    {"at the menu after a whole form", Place::Menu, 13},
    {"in the fourth field", Place::Field, 3},
    {"in the pause after the last field", Place::Pause, 13},
}};

struct EndingCase {
  const char* name;
  std::function<void(PtySession&)> end;
  int status;
  bool terminalStays;  // a closed terminal has no modes left to read back
};

class EndingTest : public FaultTest {
 protected:
  // Brings a fresh run to the place, typing the answers ahead in one go.
  std::unique_ptr<PtySession> RunTo(const PlaceCase& c) {
    auto s = StartAtMenu();
    s->Send("D");
    switch (c.place) {
      case Place::Menu:
        s->Send(Typed(13));
        EXPECT_TRUE(s->WaitUntil(WholeBar, "the whole progress bar"));
        s->Send("x");  // ends the pause; the menu takes it as a wrong key
        EXPECT_TRUE(WaitForOurMenu(*s));
        break;
      case Place::Field:
        s->Send(Typed(3) + "Nor");
        EXPECT_TRUE(WaitForFieldText(*s, FOURTH_FIELD, "Nor", "the fourth answer begun"));
        break;
      case Place::Pause:
        s->Send(Typed(13));
        EXPECT_TRUE(s->WaitUntil(WholeBar, "the whole progress bar"));
        break;
    }
    return s;
  }

  void EndEverywhere(const EndingCase& ending) {
    for (const PlaceCase& place : PLACES) {
      SCOPED_TRACE(std::string(ending.name) + " " + place.name);
      auto s = RunTo(place);
      if (HasFailure()) return;
      const microseconds before = CpuSoFar(s->Pid());
      ending.end(*s);
      ASSERT_TRUE(s->WaitForExit(GONE_WITHIN));
      EXPECT_TRUE(s->Status()->ExitedWith(ending.status)) << s->Status()->Describe();
      EXPECT_TRUE(ReadFile(dir / "DEAD.TXT") == Lines(place.linesKept))
          << ReadFile(dir / "DEAD.TXT");
      EXPECT_LT((s->CpuTime() - before).count(), CPU_AFTER_THE_END.count())
          << "CPU from the end on, of " << s->CpuTime().count() << " us in all";
      if (!ending.terminalStays) continue;
      ASSERT_TRUE(s->ModesAfter().has_value());
      EXPECT_TRUE(SameModes(s->ModesBefore(), *s->ModesAfter()));
      EXPECT_TRUE(s->CursorVisible());
      // The last screen stays readable, and shows that the end came where it was meant to.
      switch (place.place) {
        case Place::Menu:
          EXPECT_TRUE(s->ScreenContains(OUR_MENU_MARK)) << s->Dump();
          break;
        case Place::Field:
          EXPECT_EQ(s->TextAt(FOURTH_FIELD.row, FOURTH_FIELD.column, 4), "Nor ") << s->Dump();
          break;
        case Place::Pause:
          EXPECT_TRUE(WholeBar(*s) && s->ScreenContains(OUR_FORM_MARK)) << s->Dump();
          EXPECT_FALSE(s->ScreenContains("Preparing Application")) << s->Dump();
          break;
      }
    }
  }
};

TEST_F(EndingTest, ClosingTheTerminalEndsAtOnceWith129AndKeepsEveryLine) {
  EndEverywhere({"terminal closed", [](PtySession& s) { s.CloseMaster(); }, 129, false});
}

TEST_F(EndingTest, AHangUpSignalEndsAtOnceWith129AndRestoresTheTerminal) {
  EndEverywhere({"SIGHUP", [](PtySession& s) { s.Signal(SIGHUP); }, 129, true});
}

TEST_F(EndingTest, SigtermEndsAtOnceWith143AndRestoresTheTerminal) {
  EndEverywhere({"SIGTERM", [](PtySession& s) { s.Signal(SIGTERM); }, 143, true});
}

// ------------------------------------------------ every signal that ends the program

// The cursor keys' mode is left when the last "keypad transmit" sent is followed by a "keypad
// local" (xterm's smkx and rmkx, less the keypad's application mode, which is never set).
bool KeypadLeft(const PtySession& s) {
  if (s.Raw().find("\x1b=") != std::string::npos) return false;
  const std::size_t on = s.Raw().rfind("\x1b[?1h");
  const std::size_t off = s.Raw().rfind("\x1b[?1l");
  return off != std::string::npos && (on == std::string::npos || off > on);
}

struct SignalCase {
  const char* name;
  int signal;
};

class SignalTest : public FaultTest {
 protected:
  // A run in the fourth field, three answers on disk, ended by `signal`; the terminal must
  // be as it was before, whatever the end.
  std::unique_ptr<PtySession> EndInTheFourthField(const SignalCase& c, Pipe& stderrPipe) {
    SessionOptions o = Options();
    o.stderrDescriptor = stderrPipe.Writer();
    o.limits = {{RLIMIT_CORE, 0}};  // no core files in the start directory
    auto s = StartAtMenu(o);
    s->Send("D" + Typed(3) + "Nor");
    EXPECT_TRUE(WaitForFieldText(*s, FOURTH_FIELD, "Nor", "the fourth answer begun"));
    s->Signal(c.signal);
    EXPECT_TRUE(s->WaitForExit(GONE_WITHIN));
    EXPECT_TRUE(ReadFile(dir / "DEAD.TXT") == Lines(3)) << ReadFile(dir / "DEAD.TXT");
    EXPECT_TRUE(s->ModesAfter().has_value() && SameModes(s->ModesBefore(), *s->ModesAfter()));
    EXPECT_TRUE(s->CursorVisible());
    EXPECT_TRUE(KeypadLeft(*s));
    return s;
  }
};

TEST_F(SignalTest, EverySignalThatWouldEndTheProgramEndsItThroughItsOwnEnd) {
  const SignalCase cases[] = {
      {"SIGHUP", SIGHUP},       {"SIGTERM", SIGTERM},         {"SIGQUIT", SIGQUIT},
      {"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2},         {"SIGALRM", SIGALRM},
      {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},         {"SIGXCPU", SIGXCPU},
      {"SIGXFSZ", SIGXFSZ},     {"SIGRTMIN+2", SIGRTMIN + 2},
  };
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe stderrPipe;
    auto s = EndInTheFourthField(c, stderrPipe);
    ASSERT_TRUE(s->Status().has_value());
    EXPECT_TRUE(s->Status()->ExitedWith(128 + c.signal)) << s->Status()->Describe();
    EXPECT_EQ(stderrPipe.Drain(), std::string("grivelholm-apply: ended by ") + c.name +
                                      "; 3 answers are in DEAD.TXT\n");
  }
}

// A fault can't wait for the program's end: the terminal is put back from the handler, and
// the process then dies of the signal as it would have. Sent with kill, so that the sanitizer
// build, which would report a real fault itself, takes the same path.
TEST_F(SignalTest, AFaultRestoresTheTerminalAndStillDiesOfItsSignal) {
  const SignalCase cases[] = {
      {"SIGSEGV", SIGSEGV}, {"SIGBUS", SIGBUS},   {"SIGILL", SIGILL}, {"SIGFPE", SIGFPE},
      {"SIGABRT", SIGABRT}, {"SIGTRAP", SIGTRAP}, {"SIGSYS", SIGSYS},
  };
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe stderrPipe;
    auto s = EndInTheFourthField(c, stderrPipe);
    ASSERT_TRUE(s->Status().has_value());
    EXPECT_TRUE(s->Status()->KilledBy(c.signal)) << s->Status()->Describe();
  }
}

// ------------------------------------------------ standard output that takes no bytes

// A menu file of some 30,000 bytes that no two positions could be confused in, so that a
// byte lost or out of place shows.
std::string LargeMenu() {
  std::string bytes;
  for (int i = 0; bytes.size() < 30'000; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  return bytes;
}

// Standard output is a pipe of one page that nobody reads: each pass of the menu sends
// some 30,000 bytes, so the third pass finds the pipe and the program's own buffer full.
class BlockedStdoutTest : public FaultTest {
 protected:
  Pipe out;
  const std::string menu = LargeMenu();
  const std::string pass = menu + "\r\n";

  void SetUp() override {
    FaultTest::SetUp();
    WriteFile(dir / "appansi.ans", menu);
    ASSERT_GE(fcntl(out.Writer(), F_SETPIPE_SZ, 4096), 0);
  }

  // Started, with the five keys of the report queued for the menu as wrong keys, and held
  // at the third pass, which is the first that has to wait.
  std::unique_ptr<PtySession> StartBlocked() {
    SessionOptions o = Options();
    o.stdoutDescriptor = out.Writer();
    auto s = Start(o);
    // What the start-up read (terminfo, the sanitizer's look at its maps) is not a pass.
    const long long threePasses =
        BytesReadSoFar(s->Pid()) + static_cast<long long>(3 * menu.size());
    HurryReport(*s);
    EXPECT_TRUE(s->WaitUntil(
        [threePasses](const PtySession& t) { return BytesReadSoFar(t.Pid()) >= threePasses; },
        "the third pass of the menu"));
    return s;
  }

  // What reached the pipe is the passes' bytes in order, nothing missing between.
  ::testing::AssertionResult InOrder(const std::string& received, std::size_t passes) const {
    std::string expected;
    for (std::size_t i = 0; i < passes; ++i) expected += pass;
    if (received.size() <= expected.size() && expected.compare(0, received.size(), received) == 0) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << received.size() << " bytes, not a prefix of " << passes << " passes";
  }
};

struct BlockedEnding {
  const char* name;
  std::string keys;  // typed before the signal
  int signal;        // 0: none
  int status;
};

TEST_F(BlockedStdoutTest, SignalsAndCtrlCStillEndTheProgramAtOnce) {
  const BlockedEnding cases[] = {
      {"SIGTERM", "", SIGTERM, 128 + SIGTERM},
      {"SIGHUP", "", SIGHUP, 128 + SIGHUP},
      // At the menu a Break waits for the next key, which it throws away.
      {"Ctrl+C and a key", "\x03x", 0, 0},
  };
  for (const BlockedEnding& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = StartBlocked();
    if (!c.keys.empty()) s->Send(c.keys);
    if (c.signal != 0) s->Signal(c.signal);
    ASSERT_TRUE(s->WaitForExit(GONE_WITHIN));
    EXPECT_TRUE(s->Status()->ExitedWith(c.status)) << s->Status()->Describe();
    EXPECT_TRUE(s->ModesAfter().has_value() && SameModes(s->ModesBefore(), *s->ModesAfter()));
    EXPECT_TRUE(s->CursorVisible());
    EXPECT_TRUE(KeypadLeft(*s));
    EXPECT_TRUE(InOrder(out.Drain(), 6));
  }
}

TEST_F(BlockedStdoutTest, AReaderThatComesBackGetsEveryByteInOrder) {
  auto s = StartBlocked();
  // Six passes are due (the first and one per key of the report); read them all, slowly.
  std::string received;
  ASSERT_TRUE(s->WaitUntil(
      [&](const PtySession&) {
        received += out.Drain();
        return received.size() >= 6 * pass.size();
      },
      "six passes on standard output"));
  s->Send("E");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
  received += out.Drain();
  EXPECT_TRUE(received.size() == 6 * pass.size() && InOrder(received, 6));
}

// The reader takes all but the last bytes of the passes and then nothing: after E the
// terminal is handed back and the program waits for it. Ctrl+C at the terminal, typed as a
// person does once the shell's modes are back, ends that wait and the program, with the
// status of E; what the reader never took is dropped.
TEST_F(BlockedStdoutTest, CtrlCEndsTheLastWaitForAReaderThatTakesNothing) {
  auto s = StartBlocked();
  const std::size_t due = 6 * pass.size();
  // Fewer than the program holds back, more than the pipe takes.
  const std::size_t takenAtMost = due - 16 * 1024;
  std::string received;
  ASSERT_TRUE(s->WaitUntil(
      [&](const PtySession&) {
        char buffer[4096];
        while (received.size() < takenAtMost) {
          const ssize_t n =
              ::read(out.Reader(), buffer, std::min(sizeof buffer, takenAtMost - received.size()));
          if (n <= 0) break;
          received.append(buffer, static_cast<std::size_t>(n));
        }
        return received.size() >= takenAtMost;
      },
      "all but the last bytes of six passes on standard output"));
  s->Send("E");
  ASSERT_TRUE(s->WaitUntil(
      [&s](const PtySession& t) {
        const std::optional<termios> now = t.Modes();
        return now.has_value() && SameModes(s->ModesBefore(), *now);
      },
      "the terminal's own modes back"));
  ASSERT_TRUE(s->Running()) << "the program did not wait for standard output";
  s->Send("\x03");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
  EXPECT_TRUE(s->CursorVisible());
  received += out.Drain();
  EXPECT_LT(received.size(), due);
  EXPECT_TRUE(InOrder(received, 6));
}

// The reader goes away: the console bytes are dropped and the program goes on.
TEST_F(BlockedStdoutTest, AReaderThatGoesAwayCostsNothingButTheBytes) {
  auto s = StartBlocked();
  ::close(out.Reader());
  s->Send("D" + Typed(13));
  ASSERT_TRUE(s->WaitUntil(WholeBar, "the whole progress bar"));
  s->Send("xE");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
  EXPECT_TRUE(ReadFile(dir / "DEAD.TXT") == Lines(13)) << ReadFile(dir / "DEAD.TXT");
  EXPECT_TRUE(s->ModesAfter().has_value() && SameModes(s->ModesBefore(), *s->ModesAfter()));
}

// ------------------------------------------------ started with descriptors 0, 1 and 2 closed

std::string DescriptorTarget(pid_t pid, int fd) {
  std::error_code failed;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), failed)
      .string();
}

TEST_F(FaultTest, StartedWithTheStandardDescriptorsClosedItRunsOnItsTerminal) {
  SessionOptions o = Options();
  o.closeStandardDescriptors = true;
  auto s = StartAtMenu(o);  // the menu art reaches the screen: a closed output is the console
  for (int fd = 0; fd <= 2; ++fd) EXPECT_EQ(DescriptorTarget(s->Pid(), fd), "/dev/null") << fd;
  s->Send("D" + Typed(13));
  ASSERT_TRUE(s->WaitUntil(WholeBar, "the whole progress bar"));
  s->Send("xE");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
  EXPECT_TRUE(ReminderShown(*s, 1));  // in the colour the form's art ends with
  EXPECT_TRUE(ReadFile(dir / "DEAD.TXT") == Lines(13)) << ReadFile(dir / "DEAD.TXT");
  EXPECT_TRUE(s->ModesAfter().has_value() && SameModes(s->ModesBefore(), *s->ModesAfter()));
}

// ------------------------------------------------ a terminal shrunk and grown during the form

TEST_F(FaultTest, AShrunkTerminalShowsANoticeAndComesBackAsItWasMidAnswer) {
  auto s = StartAtMenu();
  s->Send("D");
  s->Send(std::string(ANSWERS[0]) + "\rKari Nord");
  ASSERT_TRUE(WaitForFieldText(*s, SECOND_FIELD, "Kari Nord", "the second answer begun"));
  const Picture before = Snapshot(*s);
  ASSERT_TRUE(before.cursorVisible);

  s->Resize(20, 60);
  ASSERT_TRUE(s->WaitForScreenText("Please enlarge the terminal"));
  EXPECT_FALSE(s->ScreenContains("Kari Nord")) << "the form is drawn into a too small terminal";
  s->Resize(25, 80);
  ASSERT_TRUE(s->WaitUntil([&before](const PtySession& t) { return SamePicture(t, before); },
                           "the screen as it was before the resize"));

  // Typed blind while the notice stands, the keys are dropped with a bell.
  s->Resize(20, 60);
  ASSERT_TRUE(s->WaitForScreenText("Please enlarge the terminal"));
  const std::size_t from = s->Raw().size();
  s->Send("man");
  ASSERT_TRUE(s->WaitUntil(
      [from](const PtySession& t) {
        return std::count(t.Raw().begin() + static_cast<long>(from), t.Raw().end(), '\a') >= 1;
      },
      "a bell for the keys typed blind"));
  s->Resize(25, 80);
  ASSERT_TRUE(s->WaitUntil([&before](const PtySession& t) { return SamePicture(t, before); },
                           "the screen as before, without the keys typed blind"));

  s->Send("mann\r");
  // Break throws away keys still waiting, so it waits for the next field.
  ASSERT_TRUE(s->WaitUntil(
      [](const PtySession& t) { return t.Cursor().row == 6 && t.Cursor().column == 15; },
      "the cursor in the third field"));
  s->Send("\x03");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
  EXPECT_TRUE(ReadFile(dir / "DEAD.TXT") == Lines(2)) << ReadFile(dir / "DEAD.TXT");
  ASSERT_TRUE(s->ModesAfter().has_value());
  EXPECT_TRUE(SameModes(s->ModesBefore(), *s->ModesAfter()));
  EXPECT_TRUE(s->CursorVisible());
}

// ------------------------------------------------ a long session

struct Usage {
  std::size_t descriptors;
  long residentKiB;
  long long bytesRead;
};

TEST_F(FaultTest, AThousandMenuPassesAndAHundredFormsLeakNeitherDescriptorsNorMemory) {
  SessionOptions o = Options();
  // The sanitizer holds freed blocks back in quarantines (a global one of hundreds of MiB,
  // and one per thread of about 1 MiB that fills over the first thousand passes); without
  // them memory given back is reused and the resident size settles as in a plain build. A
  // build without the sanitizer ignores the setting.
  const char* inherited = std::getenv("ASAN_OPTIONS");
  o.environment.emplace_back("ASAN_OPTIONS",
                             std::string(inherited != nullptr ? inherited : "") +
                                 ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
  auto s = StartAtMenu(o);  // five wrong keys so far
  int form = 0;
  // One form pass, labelled in its first answer so that its pause can be told from the one
  // before; the key that opens it ends that pause. Measured while its own pause waits.
  const auto formPass = [&]() -> Usage {
    ++form;
    char label[24];
    std::snprintf(label, sizeof label, "pass %04d", form);
    s->Send(std::string("D") + label + "\r" + std::string(12, '\r'));
    const std::string shown = label;
    EXPECT_TRUE(s->WaitUntil(
        [shown](const PtySession& t) {
          return WholeBar(t) && t.TextAt(FIRST_FIELD.row, FIRST_FIELD.column,
                                         static_cast<int>(shown.size())) == shown;
        },
        "the pause of form " + shown));
    return {OpenDescriptors(s->Pid()), ResidentKiB(s->Pid()), BytesReadSoFar(s->Pid())};
  };
  // Typed in bulk: each key is one pass of the menu.
  const auto wrongKeys = [&](std::size_t count) {
    static constexpr std::string_view WRONG = "x7 \rzq";
    std::string keys;
    for (std::size_t i = 0; i < count; ++i) keys += WRONG[i % WRONG.size()];
    s->Send(keys);
  };

  wrongKeys(5);
  const Usage afterTenMenus = formPass();
  wrongKeys(990);
  const Usage afterAThousandMenus = formPass();
  ASSERT_FALSE(HasFailure());
  Usage afterTenForms{};
  Usage afterAHundredForms{};
  for (int i = 1; i <= 100 && !HasFailure(); ++i) {
    const Usage u = formPass();
    if (i == 10) afterTenForms = u;
    if (i == 100) afterAHundredForms = u;
  }
  ASSERT_FALSE(HasFailure());
  std::string lastForm = "pass 0102\r\n";
  for (int i = 0; i < 12; ++i) lastForm += "\r\n";
  EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), lastForm);

  // Every key was a pass that read the menu from disk; none was lost on the way.
  const auto menuBytes = static_cast<long long>(ReadFile(OurArt("appansi.ans")).size());
  EXPECT_GE(afterAThousandMenus.bytesRead - afterTenMenus.bytesRead, 990 * menuBytes);
  EXPECT_GE(afterAHundredForms.bytesRead - afterTenForms.bytesRead, 90 * menuBytes);

  EXPECT_EQ(afterAThousandMenus.descriptors, afterTenMenus.descriptors);
  EXPECT_EQ(afterTenForms.descriptors, afterTenMenus.descriptors);
  EXPECT_EQ(afterAHundredForms.descriptors, afterTenForms.descriptors);
  // A little room for buffers that grow to a high-water mark once, such as the queue of
  // keys typed ahead.
  constexpr long SLACK_KIB = 256;
  EXPECT_LE(afterAThousandMenus.residentKiB, afterTenMenus.residentKiB + SLACK_KIB)
      << "after ten menus " << afterTenMenus.residentKiB << " KiB";
  EXPECT_LE(afterAHundredForms.residentKiB, afterTenForms.residentKiB + SLACK_KIB)
      << "after ten forms " << afterTenForms.residentKiB << " KiB";

  s->Send("E");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();
}

// ------------------------------------------------ failures that users meet

// Every file and folder below a directory, with its bytes and permissions.
struct DiskEntry {
  std::string bytes;  // empty for a folder
  fs::perms perms;
  bool folder;
  friend bool operator==(const DiskEntry&, const DiskEntry&) = default;
};
using DiskState = std::map<fs::path, DiskEntry>;

DiskState ReadDisk(const fs::path& root) {
  DiskState state;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const bool folder = entry.is_directory();
    state[fs::relative(entry.path(), root)] = {folder ? std::string() : ReadFile(entry.path()),
                                               entry.status().permissions(), folder};
  }
  return state;
}

std::string Describe(const DiskState& state) {
  std::ostringstream out;
  for (const auto& [path, entry] : state) {
    out << path.string() << (entry.folder ? "/" : "") << " " << entry.bytes.size()
        << " bytes, mode " << std::oct << static_cast<unsigned>(entry.perms) << std::dec << "\n";
  }
  return out.str();
}

// Ten bytes each, so that a 40-byte limit ends inside the fourth.
std::string TenByteAnswers() {
  std::string keys;
  for (int i = 1; i <= 13; ++i) {
    char answer[16];
    std::snprintf(answer, sizeof answer, "answer #%02d\r", i);
    keys += answer;
  }
  return keys;
}

struct UserFailure {
  const char* name = "";
  std::function<void(const fs::path&)> prepare;  // the start directory before the run
  std::string keys = {};  // typed at the menu; empty when the failure comes before it
  std::vector<ResourceLimit> limits = {};
  int error = 0;                  // the number on the error line, or 0
  const char* message = nullptr;  // the line otherwise
  int status = 0;
  std::optional<std::string> answers = std::nullopt;  // DEAD.TXT after, when the run writes it
  std::string explanation = {};                       // the line on standard error after the end
};

TEST_F(FaultTest, FailuresShowTheirLineEndWithTheirStatusExplainThemselvesAndKeepWhatIsOnDisk) {
  const auto earlierAnswers = [](const fs::path& d) {
    WriteFile(d / "DEAD.TXT", "an earlier application\r\n");
  };
  const UserFailure cases[] = {
      {.name = "a read-only DEAD.TXT",
       .prepare =
           [&](const fs::path& d) {
             earlierAnswers(d);
             fs::permissions(d / "DEAD.TXT", fs::perms(0444));
           },
       .keys = "D",
       .error = 75,
       .status = 75,
       .explanation = "error 75 (access denied) opening DEAD.TXT (./DEAD.TXT)"},
      // The pass empties the earlier file; of its answers, the bytes that fit stay.
      {.name = "a disk that fills while the answers are written",
       .prepare = earlierAnswers,
       .keys = "D" + TenByteAnswers(),
       .limits = {{RLIMIT_FSIZE, 40}},
       .error = 61,
       .status = 61,
       .answers = "answer #01\r\nanswer #02\r\nanswer #03\r\nansw",
       .explanation =
           "error 61 (disk full) writing DEAD.TXT (./DEAD.TXT); 3 answers are in DEAD.TXT"},
      {.name = "the key M without C:\\TVK",
       .prepare = earlierAnswers,
       .keys = "M",
       .error = 76,
       .status = 76,
       .explanation = "error 76 (path not found) opening C:\\TVK\\APP2AN.ANS (./TVK/APP2AN.ANS)"},
      {.name = "a folder named appansi.ans",
       .prepare =
           [&](const fs::path& d) {
             earlierAnswers(d);
             fs::remove(d / "appansi.ans");
             fs::create_directory(d / "appansi.ans");
             WriteFile(d / "appansi.ans" / "inside.txt", "kept\r\n");
           },
       .error = 75,
       .status = 75,
       .explanation = "error 75 (access denied) opening APPANSI.ANS (./appansi.ans)"},
      {.name = "an appansi.ans of 32,751 bytes",
       .prepare =
           [&](const fs::path& d) {
             earlierAnswers(d);
             WriteFile(d / "appansi.ans", std::string(32751, 'x'));
           },
       .message = "fileget$()... file too large",
       .status = 1,
       .explanation = "appansi.ans is 32,751 bytes; a screen file may have at most 32,750"},
  };
  for (const UserFailure& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir start;
    WriteFile(start / "appansi.ans", ReadFile(OurArt("appansi.ans")));
    WriteFile(start / "app2an.ans", ReadFile(OurArt("app2an.ans")));
    c.prepare(start.Path());
    DiskState expected = ReadDisk(start.Path());
    if (c.answers) expected[fs::path("DEAD.TXT")].bytes = *c.answers;

    SessionOptions o = Options();
    o.workingDirectory = start.Path();
    o.limits = c.limits;
    Pipe stderrPipe;  // a pipe: the file size limit of a case must not cut the line short
    o.stderrDescriptor = stderrPipe.Writer();
    std::unique_ptr<PtySession> s;
    if (c.keys.empty()) {
      s = Start(o);
      HurryReport(*s);
    } else {
      s = StartAtMenu(o);
      s->Send(c.keys);
    }
    ASSERT_TRUE(s->WaitForExit());
    EXPECT_TRUE(s->Status()->ExitedWith(c.status)) << s->Status()->Describe();
    if (c.error != 0) {
      EXPECT_TRUE(FindErrorLine(*s, c.error).has_value()) << s->Dump();
    } else {
      EXPECT_TRUE(s->ScreenContains(c.message)) << s->Dump();
    }
    const DiskState after = ReadDisk(start.Path());
    EXPECT_TRUE(after == expected) << "on disk now:\n"
                                   << Describe(after) << "expected:\n"
                                   << Describe(expected);
    if (c.answers) {
      EXPECT_EQ(ReadFile(start / "DEAD.TXT"), *c.answers);
    }
    EXPECT_EQ(stderrPipe.Drain(), "grivelholm-apply: " + c.explanation + "\n");
    ASSERT_TRUE(s->ModesAfter().has_value());
    EXPECT_TRUE(SameModes(s->ModesBefore(), *s->ModesAfter()));
    EXPECT_TRUE(s->CursorVisible());
  }
}

}  // namespace
}  // namespace grivelholm::terminal
