// The terminal harness: runs a program in a pseudo-terminal and reads back what a terminal
// emulator (libvterm) shows, cell by cell, plus the raw bytes the program wrote.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/syscall_faults.h"
#include "support/temp_dir.h"

namespace grivelholm::terminal {

using Clock = std::chrono::steady_clock;
// Deadlines only keep a broken run from hanging a test; nothing is timed against them.
inline constexpr std::chrono::milliseconds DEFAULT_DEADLINE{10000};

// ---------------------------------------------------------------- files and folders

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// ---------------------------------------------------------------- colours and glyphs

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The 16 PC text colours as the VGA draws them (0 black ... 7 light grey ... 15 white).
Rgb PcColorRgb(int pcColor);
// The nearest of the 16 PC colours, so tests need not care how the colour was sent.
int NearestPcColor(Rgb rgb);

// The CP437 byte whose glyph is `glyph`; nullopt when no byte draws it.
std::optional<std::uint8_t> Cp437FromUnicode(char32_t glyph);
std::string Utf8(char32_t glyph);

// ---------------------------------------------------------------- the session

// A limit the program starts under (setrlimit in its process before exec), soft and hard alike.
struct ResourceLimit {
  decltype(RLIMIT_FSIZE) resource = RLIMIT_FSIZE;  // the C library's own type for the names
  rlim_t value = 0;
};

// The grivelholm-apply under test: the one GRIVELHOLM_TEST_PROGRAM names (an installed
// /usr/bin/grivelholm-apply, say), else the one this build made.
std::string ProgramUnderTest();

struct SessionOptions {
  std::string program;                 // default: ProgramUnderTest()
  std::vector<std::string> arguments;  // argv[1..]
  int rows = 25;
  int columns = 80;
  std::string term = "xterm-256color";   // empty: TERM is not set
  std::optional<std::string> colorTerm;  // COLORTERM
  // Added to the minimal one; a name given here replaces the same name taken from the test's.
  std::vector<std::pair<std::string, std::string>> environment;
  std::filesystem::path workingDirectory;           // required
  std::optional<std::filesystem::path> stdoutFile;  // fd 1 becomes this file (created)
  std::optional<int> stdoutDescriptor;    // fd 1 becomes a copy of this one (say, a pipe's end)
  std::optional<int> stderrDescriptor;    // fd 2 becomes a copy of this one
  bool closeStandardDescriptors = false;  // fds 0, 1 and 2 closed at the start
  bool closeStandardOutput = false;       // fd 1 alone closed at the start
  // Descriptors the program is started with open besides 0, 1 and 2 (on /dev/null), as a
  // board or a shell may leave them.
  int inheritedDescriptors = 0;
  // Calls of the kernel that fail, or do nothing, in the program (see syscall_faults.h).
  std::vector<testing::SyscallFault> syscallFaults;
  bool answerQueries = true;  // send the emulator's replies back, as xterm does
  // The terminal takes the bytes above 0x7F as code page 437 glyphs, as BBS terminals do
  // (and boards converting for callers with UTF-8 terminals); Raw() keeps the bytes as sent.
  bool cp437Terminal = false;
  std::vector<ResourceLimit> limits;
  // Screens drive C: lacks are read from the sample screens, as in a user's run; otherwise
  // (GRIVELHOLM_SCREENS empty) a test's drive holds everything the program draws.
  bool sampleScreens = false;
  // Input modes the pseudo-terminal starts with besides its own, as some boards' start with
  // the system's defaults (ISTRIP, say).
  tcflag_t addedInputModes = 0;
};

struct ExitStatus {
  bool exited = false;
  int code = 0;
  bool signaled = false;
  int signal = 0;
  bool ExitedWith(int status) const { return exited && code == status; }
  bool KilledBy(int sig) const { return signaled && signal == sig; }
  std::string Describe() const;
};

struct ScreenCell {
  char32_t glyph = U' ';  // a blank for an empty cell
  Rgb fgRgb, bgRgb;
  int fg = 7;  // nearest PC colour
  int bg = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

struct CursorPos {
  int row = 1;  // 1-based
  int column = 1;
};

class PtySession {
 public:
  explicit PtySession(SessionOptions options);
  ~PtySession();  // a program still running is killed
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // --- input ---
  void Send(std::string_view bytes);
  // A key as xterm would send it, e.g. the arrows honour the application cursor mode.
  void PressKey(VTermKey key, VTermModifier modifiers = VTERM_MOD_NONE);
  void Resize(int rows, int columns);  // the kernel sends SIGWINCH
  void Signal(int signalNumber);
  void CloseMaster();  // hang-up
  // Bytes shown by the terminal as if something besides the program had drawn them (remains
  // of old glyphs, another program's output); the program is not told.
  void FeedTerminal(std::string_view bytes);

  // --- progress ---
  // Reads what the program wrote within `timeout`; false once the pty has closed.
  bool Pump(std::chrono::milliseconds timeout);
  ::testing::AssertionResult WaitUntil(const std::function<bool(const PtySession&)>& condition,
                                       std::string_view what,
                                       std::chrono::milliseconds deadline = DEFAULT_DEADLINE);
  // Row (1-based) contains `utf8` somewhere.
  ::testing::AssertionResult WaitForText(int row, std::string_view utf8,
                                         std::chrono::milliseconds deadline = DEFAULT_DEADLINE);
  // Anywhere on the screen.
  ::testing::AssertionResult WaitForScreenText(
      std::string_view utf8, std::chrono::milliseconds deadline = DEFAULT_DEADLINE);
  // Waits for the program to end, reads all its output, and keeps the status, the terminal
  // modes and the CPU time. Kills the program at the deadline.
  ::testing::AssertionResult WaitForExit(std::chrono::milliseconds deadline = DEFAULT_DEADLINE);
  // The same for a terminal that has stopped taking bytes: waits for the end without reading
  // what the program writes, then reads what there is.
  ::testing::AssertionResult WaitForExitUnread(
      std::chrono::milliseconds deadline = DEFAULT_DEADLINE);
  // The bytes the program has written that the terminal has not read yet.
  std::size_t Unread() const;
  bool Running() const { return !status_.has_value(); }
  const std::optional<ExitStatus>& Status() const { return status_; }
  pid_t Pid() const { return pid_; }

  // --- what the terminal shows ---
  int Rows() const { return rows_; }
  int Columns() const { return columns_; }
  ScreenCell CellAt(int row, int column) const;  // 1-based
  std::string RowText(int row) const;            // UTF-8, trailing blanks removed
  std::string RowCp437(int row) const;           // CP437, '?' where no byte draws a glyph
  std::string TextAt(int row, int column, int count) const;  // UTF-8, blanks kept
  bool ScreenContains(std::string_view utf8) const;
  std::string Dump() const;  // every row, numbered, for failure messages
  CursorPos Cursor() const;
  bool CursorVisible() const { return cursorVisible_; }  // the last DECTCEM state seen
  const std::string& Title() const { return title_; }
  const std::string& Raw() const { return raw_; }
  // Bytes the emulator answered (device reports) while answerQueries was on.
  const std::string& Replies() const { return replies_; }

  // --- around the program ---
  const termios& ModesBefore() const { return modesBefore_; }
  const std::optional<termios>& ModesAfter() const { return modesAfter_; }
  // The terminal's modes now, while the program runs.
  std::optional<termios> Modes() const;
  // User + system CPU time of the ended program.
  std::chrono::microseconds CpuTime() const;

 private:
  static int OnSetTermProp(VTermProp prop, VTermValue* value, void* user);
  static void OnOutput(const char* bytes, size_t length, void* user);
  void Feed(const char* bytes, size_t length);
  void ShowWholeCharacters(std::string_view bytes);
  void ShowHeldBytes();
  // How many bytes at the end of `bytes` begin a UTF-8 character that is not whole yet.
  static std::size_t IncompleteCharacterAtEnd(std::string_view bytes);
  void ReadAvailable(std::chrono::milliseconds timeout);
  void WriteAll(std::string_view bytes);
  bool ReapNoHang();

  int rows_;
  int columns_;
  bool answerQueries_;
  bool cp437Terminal_;
  bool keying_ = false;
  int master_ = -1;
  pid_t pid_ = -1;
  bool eof_ = false;
  std::optional<ExitStatus> status_;
  rusage usage_{};
  termios modesBefore_{};
  std::optional<termios> modesAfter_;
  std::unique_ptr<VTerm, void (*)(VTerm*)> vterm_;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  bool cursorVisible_ = true;
  std::string title_;
  std::string raw_;
  std::string heldCharacter_;
  std::string replies_;
};

// A run with no terminal at all: a new session without a controlling terminal, stdin from
// /dev/null, stdout and stderr into pipes.
struct DetachedRun {
  ExitStatus status;
  std::string out;
  std::string err;
};
DetachedRun RunWithoutTerminal(const std::string& program, const std::filesystem::path& directory,
                               const std::vector<std::string>& arguments = {},
                               std::chrono::milliseconds deadline = DEFAULT_DEADLINE);

// Whether two sets of terminal modes are the same in every field a program may change.
::testing::AssertionResult SameModes(const termios& before, const termios& after);

}  // namespace grivelholm::terminal
