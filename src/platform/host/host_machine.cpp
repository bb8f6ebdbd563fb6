#include "platform/host/host_machine.h"

#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ansi_console.h"
#include "platform/host/dos_files.h"
#include "platform/host/key_queue.h"
#include "platform/host/terminal_keys.h"
#include "platform/host/terminal_screen.h"
#include "platform/host/terminal_signals.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

#if defined(__SANITIZE_ADDRESS__)
#define GRIVELHOLM_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GRIVELHOLM_LEAK_CHECK 1
#endif
#endif
#ifdef GRIVELHOLM_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace grivelholm::platform::host {

std::uint16_t LargestParagraphs(std::uint64_t addressSpaceLimit, std::uint64_t addressSpaceUsed,
                                std::uint64_t dataLimit, std::uint64_t dataUsed) {
  std::uint64_t room = NO_MEMORY_LIMIT;
  if (addressSpaceLimit != NO_MEMORY_LIMIT) {
    room =
        std::min(room, addressSpaceLimit > addressSpaceUsed ? addressSpaceLimit - addressSpaceUsed
                                                            : std::uint64_t{0});
  }
  if (dataLimit != NO_MEMORY_LIMIT) {
    room = std::min(room, dataLimit > dataUsed ? dataLimit - dataUsed : std::uint64_t{0});
  }
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(0xFFFF, room / 16));
}

namespace {

constexpr std::uint64_t NANOSECONDS = 1'000'000'000;
constexpr std::uint64_t PIT_HZ = 1'193'180;  // the timer's input clock, 65536 counts per tick
constexpr std::uint64_t PIT_DIVISOR = 65'536;

}  // namespace

std::uint64_t TicksAt(std::uint64_t ns) {
  // Splitting off the whole seconds keeps the products within 64 bits.
  std::uint64_t seconds = ns / NANOSECONDS;
  std::uint64_t rest = ns % NANOSECONDS;
  return (seconds * PIT_HZ + rest * PIT_HZ / NANOSECONDS) / PIT_DIVISOR;
}

std::uint64_t StartOfTick(std::uint64_t tick) {
  __extension__ using Wide = unsigned __int128;
  Wide scaled = static_cast<Wide>(tick) * PIT_DIVISOR * NANOSECONDS;
  return static_cast<std::uint64_t>((scaled + PIT_HZ - 1) / PIT_HZ);
}

namespace {

// How long a poll that found nothing left to read stands for the checks that follow it: far
// below what anyone could tell, far above the few checks of one step of the program.
constexpr std::uint64_t QUIET_NS = 1'000'000;
// Bytes of redirected standard output kept while it takes none; the console channel then
// waits for it, as DOS character output waited for a slow device.
constexpr std::size_t STDOUT_BUFFER_LIMIT = 64 * 1024;

std::uint64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * NANOSECONDS +
         static_cast<std::uint64_t>(now.tv_nsec);
}

timespec Duration(std::uint64_t ns) {
  return timespec{static_cast<time_t>(ns / NANOSECONDS), static_cast<long>(ns % NANOSECONDS)};
}

std::uint64_t LimitOf(int resource) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return NO_MEMORY_LIMIT;
  }
  return limit.rlim_cur;
}

// A terminfo string, or empty when the terminal has none.
std::string TerminfoString(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return value;
}

const char* Environment(const char* name) {
  return std::getenv(name);
}

// newterm reads the terminal's description; it is the only reading. When there is none,
// ncurses keeps the screen it had begun, and the program ends at once anyway.
//
// ncurses is given the PC's 25 x 80 for its own screen, whatever the window's size: it only
// decodes keys, and a size of its own would only hurt. A window of 65535 x 65535 would have
// it allocate four billion cells and fail; a tiny one sends it down paths that write to the
// terminal while it starts. The program reads the window's size itself.
SCREEN* NewTerm(const char* type, FILE* out, FILE* in) {
  // (Not named lines and columns: term.h makes those macros.)
  std::optional<std::string> savedRows, savedColumns;
  if (const char* value = std::getenv("LINES")) savedRows = value;
  if (const char* value = std::getenv("COLUMNS")) savedColumns = value;
  setenv("LINES", "25", 1);
  setenv("COLUMNS", "80", 1);
#ifdef GRIVELHOLM_LEAK_CHECK
  __lsan_disable();
#endif
  SCREEN* screen = newterm(type, out, in);
#ifdef GRIVELHOLM_LEAK_CHECK
  __lsan_enable();
#endif
  if (savedRows) {
    setenv("LINES", savedRows->c_str(), 1);
  } else {
    unsetenv("LINES");
  }
  if (savedColumns) {
    setenv("COLUMNS", savedColumns->c_str(), 1);
  } else {
    unsetenv("COLUMNS");
  }
  return screen;
}

bool SaysUtf8(const char* name) {
  std::string lower;
  for (const char* c = name; *c != '\0'; ++c) {
    lower += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
  }
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

// The character set a locale's name gives after its dot ("ISO-8859-1" of "de_DE.ISO-8859-1"
// and of "de_DE.ISO-8859-1@euro"); empty when it names none.
std::string CodesetOfName(std::string_view name) {
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {};
  std::string_view codeset = name.substr(dot + 1);
  return std::string(codeset.substr(0, codeset.find('@')));
}

// The character set of the locale, taken as ncurses and tmux take it. A locale the system
// lacks is taken at its word when its name says UTF-8, as tmux does, or names another set
// (a caller's telnet or ssh brings its own locale, which this system need not have). LC_CTYPE
// is put back afterwards, so nothing else the program does follows the locale.
std::string LocaleCodeset() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  std::string before = current != nullptr ? current : "C";
  std::string codeset;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    codeset = nl_langinfo(CODESET);
  } else {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = Environment(name);
      if (value == nullptr || value[0] == '\0') continue;
      codeset = SaysUtf8(value) ? std::string("UTF-8") : CodesetOfName(value);
      break;
    }
    if (codeset.empty()) codeset = nl_langinfo(CODESET);
  }
  std::setlocale(LC_CTYPE, before.c_str());
  return codeset;
}

// Whether standard output is the terminal we draw on. The device numbers can't tell: a
// descriptor opened through /dev/tty reports /dev/tty's own (5, 0), not the terminal's. But
// only our controlling terminal answers tcgetsid with our session.
bool StdoutIsControllingTerminal() {
  if (isatty(STDOUT_FILENO) == 0) return false;
  pid_t session = tcgetsid(STDOUT_FILENO);
  return session != -1 && session == getsid(0);
}

// The terminal's output processing off: the renderer sends no LF, tab or lower-case letter
// that the terminal would need translated, and without it the kernel moves a screen's bytes
// as they are, at half the cost. Restored with the rest of the modes at the end.
void TakeOutputAsIs(int tty) {
  termios modes{};
  if (tcgetattr(tty, &modes) != 0 || (modes.c_oflag & OPOST) == 0) return;
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tcsetattr(tty, TCSADRAIN, &modes);
}

// The most one write may hand standard output once poll has said it is writable, so that
// the write can't block: a pipe with room takes PIPE_BUF bytes whole. A file always has room.
std::size_t StdoutWriteLimit() {
  struct stat status {};
  if (fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode)) return SIZE_MAX;
  return PIPE_BUF;
}

// What a fault writes to the terminal before the process dies: colours off, the cursor
// shown, the line-drawing set and the keypad back in their normal modes, and a fresh line
// for the shell.
std::string FaultRestoreBytes(const std::string& lineDrawingOff, const std::string& keypadLocal,
                              const std::string& modes) {
  return "\x1b[0m\x1b[?25h" + lineDrawingOff + keypadLocal + modes + "\r\n";
}

// Drive C: for the program, or for a door's caller; a caller's folder that can't be had
// ends the start as a terminal that can't be used does.
DosFiles FilesFor(const HostStart& start) {
  if (start.door == nullptr) return DosFiles::FromEnvironment();
  try {
    return DosFiles::ForCaller(start.door->folder);
  } catch (const std::runtime_error& e) {
    throw NoTerminal(e.what());
  }
}

// "10 minutes", "1 minute", "90 seconds".
std::string TimeInWords(std::int64_t seconds) {
  const bool minutes = seconds % 60 == 0;
  const std::int64_t count = minutes ? seconds / 60 : seconds;
  return std::to_string(count) + (minutes ? " minute" : " second") + (count == 1 ? "" : "s");
}

class HostMachine final : public Machine {
 public:
  HostMachine(int tty, HostStart start) : tty_(tty), hostStart_(start) {}
  ~HostMachine() override;
  HostMachine(const HostMachine&) = delete;
  HostMachine& operator=(const HostMachine&) = delete;

  // Puts the terminal into our modes; throws NoTerminal when it can't be used.
  void Start();

  // --- video ---
  VideoBuffer& Video() override { return video_; }
  CursorPosition SystemCursor() override { return cursor_; }
  void SetSystemCursor(CursorPosition position) override { cursor_ = position; }
  void SetCursorVisible(bool visible) override { cursorVisible_ = visible; }
  // A terminal has no border to colour.
  void SetBorder(std::uint8_t color) override { border_ = color; }
  VideoDisplay Display() override { return VideoDisplay{6, monochrome_}; }

  // --- keyboard ---
  bool KeyWaiting() override;
  Key TakeKey() override;
  void DiscardKeys() override {
    Poll(0);
    keyQueue_.Discard();
  }
  bool KeyPressedFlag() override {
    Look();
    return keyQueue_.KeyPressed();
  }
  void ClearKeyPressedFlag() override { keyQueue_.ClearKeyPressed(); }
  bool BreakRequested() override {
    Look();
    return keyQueue_.BreakRequested();
  }
  void ClearBreakRequested() override { keyQueue_.ClearBreakRequested(); }

  // --- timer ---
  std::uint32_t Ticks() override { return static_cast<std::uint32_t>(TicksAt(ElapsedNs())); }
  void WaitForTick(std::uint32_t since) override;

  int TerminationSignal() override {
    int signalNumber = SignalWatch::TerminationSignal();
    return signalNumber != 0 ? signalNumber : hangUpSignal_;
  }
  TimeUp TimeIsUp() override;

  // --- DOS ---
  void CharacterOut(std::uint8_t byte) override { CharactersOut(std::span(&byte, 1)); }
  void CharactersOut(std::span<const std::uint8_t> bytes) override;
  void BeginConsoleFile(std::span<const std::uint8_t> file) override {
    if (stdoutIsConsole_) console_.BeginFile(file, video_);
  }
  void StringOut(const std::string& text) override {
    for (char c : text) CharacterOut(static_cast<std::uint8_t>(c));
  }
  DosDate Date() override;
  DosTime Time() override;
  DosVersion Version() override { return HOST_DOS_VERSION; }
  bool DrDosVersionCallCarry() override { return true; }  // an unknown call leaves carry set
  MemoryAnswer ResizeMemory() override;
  std::string HostPathOf(const std::string& dosPath) override {
    return files_.PathForUser(dosPath);
  }
  std::int64_t HostSizeOf(const std::string& dosPath) override {
    return files_.SizeForUser(dosPath);
  }

  DosStatus Create(const std::string& path, std::uint16_t& handle) override {
    return files_.Create(path, handle);
  }
  DosStatus CreateNew(const std::string& path, std::uint16_t& handle) override {
    return files_.CreateNew(path, handle);
  }
  DosStatus Open(const std::string& path, DosAccess access, std::uint16_t& handle) override {
    return files_.Open(path, access, handle);
  }
  DosStatus Close(std::uint16_t handle) override { return files_.Close(handle); }
  DosStatus Read(std::uint16_t handle, std::span<std::uint8_t> buffer,
                 std::uint16_t& count) override {
    return files_.Read(handle, buffer, count);
  }
  DosStatus Write(std::uint16_t handle, std::span<const std::uint8_t> bytes,
                  std::uint16_t& written) override {
    return files_.Write(handle, bytes, written);
  }
  DosStatus Seek(std::uint16_t handle, std::int32_t offset, SeekFrom from,
                 std::uint32_t& position) override {
    return files_.Seek(handle, offset, from, position);
  }
  DosStatus GetDeviceInfo(std::uint16_t handle, std::uint16_t& info) override {
    return files_.GetDeviceInfo(handle, info);
  }
  DosStatus SetDeviceInfo(std::uint16_t handle, std::uint16_t info) override {
    return files_.SetDeviceInfo(handle, info);
  }
  DosStatus Commit(std::uint16_t handle) override { return files_.Commit(handle); }
  std::uint16_t ExtendedError() override { return files_.ExtendedError(); }
  int TakeCriticalError() override { return files_.TakeCriticalError(); }

 private:
  std::uint64_t ElapsedNs() const { return MonotonicNs() - startNs_; }
  bool WaitIsOver(std::uint32_t since) {
    return Ticks() != since || keyQueue_.KeyPressed() || keyQueue_.BreakRequested() ||
           TerminationSignal() != 0;
  }

  void StartCurses();
  void Present();
  // Redirected standard output: what it has not taken yet, from stdoutSent_ on.
  std::size_t StdoutPending() const { return stdoutBuffer_.size() - stdoutSent_; }
  bool StdoutWaiting() const { return !stdoutBroken_ && StdoutPending() > 0; }
  // Hands standard output what it takes now, never waiting.
  void SendStdout();
  // Waits, as for a key, until standard output holds back at most `atMost` bytes, or the
  // program is asked to end.
  void WaitForStdout(std::size_t atMost);
  // At the end: all of it, waiting unless the program was asked to end.
  void FinishStdout();
  // A signal, Ctrl+C or the terminal gone has asked the program to end; the end then waits
  // for no one.
  bool EndAsked() {
    return TerminationSignal() != 0 || keyQueue_.Interrupted() || TimeIsUp().status != 0;
  }
  // A door's next end of its own (its caller idle, or out of time), in ElapsedNs; UINT64_MAX
  // when there is none.
  std::uint64_t DoorEndNs() const;
  void WriteTerminal(std::string_view bytes);
  // One poll of the terminal, the signal pipe and, while it holds bytes back, standard
  // output: `timeoutNs` 0 looks without sleeping, -1 sleeps until something arrives. True
  // when the only thing that came was room on standard output.
  bool Poll(std::int64_t timeoutNs);
  // Poll(0), unless a poll has just found nothing left to read (see QUIET_NS): then only the
  // signals' flags are taken. For the checks the program makes many times in a row.
  bool Look();
  void TakeSignals(bool drain);
  // True when it left nothing on the terminal to read.
  bool ReadTerminal(short events);
  // The keys of one read, or of one pause, typed while the screen was hidden or not.
  void Apply(const std::vector<KeyEvent>& events, bool whileHidden);
  void BreakFromSignal();
  // The Esc delay is over: what awaited the rest of a key is taken as it is.
  void RestNotComing();
  void RingBellIfDue();
  // The bytes the terminal holds unread.
  std::size_t Unread() const;
  // The notice "Please enlarge ..." stands in place of the screen.
  bool ScreenHidden() const { return !ScreenFits(size_); }
  void Resized();
  void ReadSize();
  void Suspend();
  void HangUp();

  int tty_;
  HostStart hostStart_;
  SignalWatch signals_;
  bool modesSaved_ = false;
  termios savedModes_{};
  SCREEN* screen_ = nullptr;
  WINDOW* pad_ = nullptr;
  FILE* cursesOut_ = nullptr;
  FILE* cursesIn_ = nullptr;
  std::string keypadTransmit_;  // smkx
  std::string keypadLocal_;     // rmkx
  std::string charsetNotice_;   // for standard error after the end, when not drawn in UTF-8
  bool started_ = false;
  bool hungUp_ = false;
  int hangUpSignal_ = 0;

  ScreenRenderer renderer_{ColorMode::Ansi8};
  TerminalSize size_{};
  VideoBuffer video_;
  CursorPosition cursor_{};
  bool cursorVisible_ = true;
  std::uint8_t border_ = 0;
  bool monochrome_ = false;

  KeyQueue keyQueue_;
  TypedCharset typedCharset_;
  KeyDecoder keys_;
  int escapeDelayMs_ = DEFAULT_ESCAPE_DELAY_MS;
  // A signal cut the wait for the rest of a key short: the polls wait out the rest of it.
  bool restAwaited_ = false;
  std::uint64_t restDueNs_ = 0;
  std::vector<KeyEvent> decoded_;  // one read's keys, kept to save allocating per read
  bool quiet_ = false;             // the last poll left nothing to read (Look)
  std::uint64_t quietAtNs_ = 0;
  std::uint64_t startNs_ = MonotonicNs();

  bool stdoutIsConsole_ = false;
  bool stdoutBroken_ = false;
  std::string stdoutBuffer_;
  std::size_t stdoutSent_ = 0;
  std::size_t stdoutWriteLimit_ = StdoutWriteLimit();
  AnsiConsole console_;

  DosFiles files_{FilesFor(hostStart_)};
};

void HostMachine::Start() {
  const char* setting = Environment("GRIVELHOLM_CHARSET");
  std::string codeset = LocaleCodeset();
  CharsetChoice charset = ChooseCharset(setting, codeset.c_str());
  const DoorSession* door = hostStart_.door;
  if (door != nullptr && (setting == nullptr || setting[0] == '\0')) {
    // A caller's terminal draws the code page, whatever the locale the board runs in.
    charset = CharsetChoice{door->ansi ? Charset::Cp437 : Charset::Ascii, false, true};
  }
  if (!charset.valid) {
    throw NoTerminal(std::string("GRIVELHOLM_CHARSET=") + setting +
                     " is not a character set the screen can be drawn in (utf-8, ascii, cp437)");
  }
  if (charset.fromLocale) charsetNotice_ = CharsetNotice(charset.charset, codeset.c_str());
  // A caller types in the code page their terminal draws in.
  const bool doorDefault = door != nullptr && (setting == nullptr || setting[0] == '\0');
  typedCharset_ = ChooseTypedCharset(doorDefault ? "cp437" : setting, codeset.c_str());

  if (tcgetattr(tty_, &savedModes_) != 0) {
    throw NoTerminal(std::string("the controlling terminal can't be used: ") +
                     std::strerror(errno));
  }
  modesSaved_ = true;
  StartCurses();
  TakeOutputAsIs(tty_);

  int colors = tigetnum("colors");
  const char* noColor = Environment("NO_COLOR");
  LineDrawingSet lineDrawing{TerminfoString("acsc"), TerminfoString("smacs"),
                             TerminfoString("rmacs"), TerminfoString("enacs")};
  const bool noColorSet = noColor != nullptr && noColor[0] != '\0';
  if (door != nullptr) {
    // A board hands its doors a TERM of its own choosing (xterm, say), which says nothing of
    // the caller's terminal.
    renderer_ = ScreenRenderer(noColorSet ? ColorMode::Monochrome : ColorMode::Bbs, charset.charset,
                               lineDrawing, false, true);
    monochrome_ = noColorSet;
  } else {
    renderer_ = ScreenRenderer(ChooseColorMode(colors, Environment("COLORTERM"), noColor),
                               charset.charset, lineDrawing, !TerminfoString("dim").empty());
    monochrome_ = colors < 8 || noColorSet;
  }
  ReadSize();

  stdoutIsConsole_ = hostStart_.stdoutWasClosed || StdoutIsControllingTerminal();
  started_ = true;
  SignalWatch::RememberTerminal(
      tty_, savedModes_,
      FaultRestoreBytes(renderer_.LineDrawing().leave, keypadLocal_, renderer_.ModesRestored()));
}

void HostMachine::StartCurses() {
  // ncurses only decodes keys here. Its own output (the alternate screen, scroll region,
  // attribute resets it queues while starting) must never reach the terminal, and setting
  // the terminfo strings to null after newterm is too late: they are queued inside it. So
  // its output descriptor is pointed at /dev/null once the modes are set, and we send the
  // keypad strings ourselves.
  int outFd = fcntl(tty_, F_DUPFD_CLOEXEC, 3);
  int inFd = fcntl(tty_, F_DUPFD_CLOEXEC, 3);
  if (outFd >= 0) cursesOut_ = fdopen(outFd, "w");
  if (inFd >= 0) cursesIn_ = fdopen(inFd, "r");
  if (cursesOut_ == nullptr || cursesIn_ == nullptr) {
    if (cursesOut_ == nullptr && outFd >= 0) close(outFd);
    if (cursesIn_ == nullptr && inFd >= 0) close(inFd);
    throw NoTerminal(std::string("the terminal can't be opened: ") + std::strerror(errno));
  }

  // Without a description of the terminal, or with one that can't place the cursor, the
  // screen can't be drawn: guessing would send sequences the terminal may show as text.
  const char* term = Environment("TERM");
  if (term == nullptr || term[0] == '\0') {
    throw NoTerminal("TERM is not set, so the terminal's type is unknown");
  }
  screen_ = NewTerm(term, cursesOut_, cursesIn_);
  if (screen_ == nullptr) {
    throw NoTerminal(std::string("the system has no description of the terminal type TERM=") +
                     term);
  }
  pad_ = newpad(1, 1);
  if (pad_ == nullptr) throw NoTerminal("the terminal's keys can't be read: out of memory");
  SetUpKeyDecoding(pad_, cursesOut_);
  if (TerminfoString("cup").empty()) {
    throw NoTerminal(std::string("the terminal type TERM=") + term +
                     " can't place the cursor, which drawing the screen needs");
  }
  keys_ = KeyDecoder(KeysOfTerminal(), typedCharset_);
  keys_.SetLineFeedIsEnter(hostStart_.door != nullptr);
  escapeDelayMs_ = EscapeDelayMs(Environment("ESCDELAY"));

  keypadLocal_ = TerminfoString("rmkx");
  keypadTransmit_ = TerminfoString("smkx");
  WriteTerminal(keypadTransmit_);
}

HostMachine::~HostMachine() {
  if (started_) Present();
  if (started_) WriteTerminal(renderer_.Finish(video_, cursor_) + keypadLocal_);
  if (modesSaved_ && !hungUp_) tcsetattr(tty_, TCSADRAIN, &savedModes_);
  if (started_) WriteTerminal(renderer_.HiddenScreenText(video_));
  SignalWatch::ForgetTerminal();
  // The terminal is the user's again while a slow reader of standard output catches up.
  FinishStdout();
  if (pad_ != nullptr) delwin(pad_);
  if (screen_ != nullptr) delscreen(screen_);
  if (cursesOut_ != nullptr) fclose(cursesOut_);
  if (cursesIn_ != nullptr) fclose(cursesIn_);
  close(tty_);
  if (started_ && !charsetNotice_.empty() && hostStart_.linesAfterTheEnd != nullptr) {
    hostStart_.linesAfterTheEnd->push_back(charsetNotice_);
  }
}

void HostMachine::WriteTerminal(std::string_view bytes) {
  std::size_t done = 0;
  while (!hungUp_ && done < bytes.size()) {
    ssize_t written = write(tty_, bytes.data() + done, bytes.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && errno == EAGAIN) {
      pollfd ready{tty_, POLLOUT, 0};
      poll(&ready, 1, -1);
    } else {
      HangUp();
    }
  }
}

void HostMachine::Present() {
  if (hungUp_) return;
  const std::string_view bytes = renderer_.Draw(video_, cursor_, cursorVisible_, size_);
  if (!bytes.empty()) WriteTerminal(bytes);
}

void HostMachine::SendStdout() {
  while (StdoutWaiting()) {
    // Poll first: a write to a full pipe would block until its reader reads, and setting
    // O_NONBLOCK would change the open file the shell shares with us.
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    int ready = poll(&out, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t written = -1;
    if ((out.revents & POLLNVAL) == 0) {
      std::size_t count = std::min(StdoutPending(), stdoutWriteLimit_);
      written = write(STDOUT_FILENO, stdoutBuffer_.data() + stdoutSent_, count);
    }
    if (written > 0) {
      stdoutSent_ += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      break;  // someone else set O_NONBLOCK, or another writer took the room
    } else {
      // The reader has gone (EPIPE) or the output failed: the console channel can't fail
      // once open, so what it can no longer take is dropped and the program goes on.
      stdoutBroken_ = true;
    }
  }
  if (!StdoutWaiting() || stdoutSent_ >= STDOUT_BUFFER_LIMIT) {
    stdoutBuffer_.erase(0, stdoutBroken_ ? stdoutBuffer_.size() : stdoutSent_);
    stdoutSent_ = 0;
  }
}

void HostMachine::WaitForStdout(std::size_t atMost) {
  for (;;) {
    SendStdout();
    if (!StdoutWaiting() || StdoutPending() <= atMost || EndAsked()) return;
    Present();  // the screen as it stands while the program waits
    Poll(-1);
  }
}

void HostMachine::FinishStdout() {
  bool wait = !EndAsked();
  for (;;) {
    SendStdout();
    if (!StdoutWaiting() || !wait) return;
    pollfd fds[2] = {{signals_.WakeFd(), POLLIN, 0}, {STDOUT_FILENO, POLLOUT, 0}};
    int ready = poll(fds, 2, -1);
    if (ready > 0 && fds[0].revents != 0) {
      SignalWatch::Arrived arrived = signals_.Take(true);
      if (arrived.interrupt || TerminationSignal() != 0) wait = false;
      // The terminal is the user's again: Ctrl+Z stops the program as it would any other.
      if (arrived.stop) signals_.StopNow();
    }
  }
}

void HostMachine::CharactersOut(std::span<const std::uint8_t> bytes) {
  if (stdoutIsConsole_) {
    console_.Write(bytes, video_, cursor_);
    return;
  }
  if (stdoutBroken_) return;
  while (!bytes.empty()) {
    if (StdoutPending() >= STDOUT_BUFFER_LIMIT) WaitForStdout(STDOUT_BUFFER_LIMIT - 1);
    // Still full: an end has been asked for that won't wait for standard output, so bytes
    // that do not fit could never be delivered.
    if (stdoutBroken_ || StdoutPending() >= STDOUT_BUFFER_LIMIT) return;
    const std::size_t room = std::min(bytes.size(), STDOUT_BUFFER_LIMIT - StdoutPending());
    stdoutBuffer_.append(reinterpret_cast<const char*>(bytes.data()), room);
    bytes = bytes.subspan(room);
  }
}

bool HostMachine::Poll(std::int64_t timeoutNs) {
  if (restAwaited_) {
    const std::uint64_t now = ElapsedNs();
    if (now >= restDueNs_) {
      RestNotComing();
    } else {
      const auto left = static_cast<std::int64_t>(restDueNs_ - now);
      timeoutNs = timeoutNs < 0 ? left : std::min(timeoutNs, left);
    }
  }
  // A hung-up terminal stays readable forever; polling it would spin. With the key queue
  // full, the terminal waits until the program takes keys.
  pollfd fds[3] = {{signals_.WakeFd(), POLLIN, 0},
                   {hungUp_ || keyQueue_.Room() == 0 ? -1 : tty_, POLLIN, 0},
                   {StdoutWaiting() ? STDOUT_FILENO : -1, POLLOUT, 0}};
  // A door wakes when its time is up, key or not.
  if (const std::uint64_t end = DoorEndNs(); end != UINT64_MAX) {
    const std::uint64_t now = ElapsedNs();
    const auto left = static_cast<std::int64_t>(
        std::min<std::uint64_t>(end > now ? end - now : 0, static_cast<std::uint64_t>(INT64_MAX)));
    if (timeoutNs < 0 || timeoutNs > left) timeoutNs = left;
  }
  timespec timeout = Duration(timeoutNs < 0 ? 0 : static_cast<std::uint64_t>(timeoutNs));
  int ready = ppoll(fds, 3, timeoutNs < 0 ? nullptr : &timeout, nullptr);
  TakeSignals(ready > 0 && fds[0].revents != 0);
  bool drained = ready >= 0 && fds[1].fd >= 0;
  if (ready > 0 && fds[1].revents != 0) drained = ReadTerminal(fds[1].revents) && drained;
  if (ready > 0 && fds[2].revents != 0) SendStdout();
  if (restAwaited_ && ElapsedNs() >= restDueNs_) RestNotComing();
  // Quiet: the signal pipe was empty, the terminal read to its end, no output held back.
  quiet_ = drained && fds[0].revents == 0 && fds[2].fd < 0 && !hungUp_;
  if (quiet_) quietAtNs_ = ElapsedNs();
  return ready > 0 && fds[0].revents == 0 && fds[1].revents == 0;
}

bool HostMachine::Look() {
  // What a poll this soon after a quiet one could find is what would have come a moment
  // later: it waits for the next poll, at most QUIET_NS away. The signals' flags are taken as
  // a poll takes them; only the emptying of their pipe waits.
  if (quiet_ && !hungUp_ && keyQueue_.Room() > 0 && !StdoutWaiting() &&
      ElapsedNs() - quietAtNs_ < QUIET_NS) {
    TakeSignals(false);
    return false;
  }
  return Poll(0);
}

void HostMachine::TakeSignals(bool drain) {
  SignalWatch::Arrived arrived = signals_.Take(drain);
  if (arrived.interrupt) BreakFromSignal();
  if (arrived.stop) Suspend();
  // Back from a stop the terminal shows whatever the shell left there.
  if (arrived.resize || arrived.resumed) Resized();
}

bool HostMachine::ReadTerminal(short events) {
  int waiting = 0;
  if (ioctl(tty_, FIONREAD, &waiting) != 0) waiting = 0;
  bool gone = false;
  bool drained = false;
  if (waiting <= 0) {
    // Readable with nothing to read: the terminal has gone (end of file, or EIO to come).
    gone = (events & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
  } else {
    decoded_.clear();
    const bool whileHidden = keyQueue_.TypedWhileHidden(ScreenHidden());
    KeyRead read = ReadKeys(tty_, keys_, keyQueue_.ReadLimit(), escapeDelayMs_, decoded_, waiting,
                            signals_.WakeFd());
    restAwaited_ = read.awaiting;
    restDueNs_ = ElapsedNs() + static_cast<std::uint64_t>(read.restLeftMs) * 1'000'000;
    Apply(decoded_, whileHidden);
    keyQueue_.BytesRead(read.bytes);
    gone = read.ended;
    drained = read.drained;
  }
  if (gone) keyQueue_.TerminalGone();
  RingBellIfDue();
  if (gone) HangUp();
  return drained && !gone;
}

void HostMachine::RestNotComing() {
  restAwaited_ = false;
  decoded_.clear();
  keys_.Pause(decoded_);
  Apply(decoded_, ScreenHidden());
  RingBellIfDue();
}

void HostMachine::RingBellIfDue() {
  if (keyQueue_.TakeBell()) WriteTerminal("\a");
}

std::size_t HostMachine::Unread() const {
  int waiting = 0;
  if (hungUp_ || ioctl(tty_, FIONREAD, &waiting) != 0) waiting = 0;
  return static_cast<std::size_t>(std::max(waiting, 0));
}

void HostMachine::BreakFromSignal() {
  keyQueue_.BreakSignalled(Unread());
}

void HostMachine::Apply(const std::vector<KeyEvent>& events, bool whileHidden) {
  for (const KeyEvent& event : events) {
    switch (event.kind) {
      case KeyEvent::Kind::Resize:
        Resized();
        break;
      case KeyEvent::Kind::Suspend:
        // As the terminal's suspend key would: where nothing could resume the program, the
        // key goes without a trace, or the terminal would be handed back for nothing.
        if (SignalWatch::StopCanBeResumed()) Suspend();
        break;
      default:
        keyQueue_.Add(event, whileHidden, ElapsedNs());
        break;
    }
  }
}

void HostMachine::Resized() {
  const bool wasHidden = ScreenHidden();
  ReadSize();
  if (ScreenHidden() != wasHidden) keyQueue_.ScreenHiddenChanged(ScreenHidden(), Unread());
  keyQueue_.Arrived();
}

void HostMachine::Suspend() {
  if (!started_ || hungUp_) {
    signals_.StopNow();
    return;
  }
  // Hand the terminal back as at the end, stop, then take it again.
  Present();
  SendStdout();
  WriteTerminal(renderer_.Finish(video_, cursor_) + keypadLocal_);
  termios ours{};
  bool haveOurs = tcgetattr(tty_, &ours) == 0;
  if (!hungUp_) tcsetattr(tty_, TCSADRAIN, &savedModes_);
  signals_.StopNow();
  if (haveOurs && !hungUp_) tcsetattr(tty_, TCSADRAIN, &ours);
  WriteTerminal(keypadTransmit_);
  ReadSize();
}

void HostMachine::ReadSize() {
  winsize window{};
  if (ioctl(tty_, TIOCGWINSZ, &window) == 0) {
    size_ = NormalizeSize(window.ws_row, window.ws_col);
  } else {
    size_ = TerminalSize{};
  }
  renderer_.Invalidate();
}

void HostMachine::HangUp() {
  if (hungUp_) return;
  hungUp_ = true;
  hangUpSignal_ = SIGHUP;
}

bool HostMachine::KeyWaiting() {
  std::uint64_t before = keyQueue_.Arrivals();
  Look();
  if (keyQueue_.KeyAtFront()) return true;
  // Something that ends an idle poll (Break, a resize) has just come in: answer now rather
  // than sleep past it.
  if (TerminationSignal() != 0 || TimeIsUp().status != 0 || keyQueue_.Arrivals() != before) {
    return false;
  }
  // An idle poll of the keyboard: show the screen and sleep until something arrives;
  // standard output takes what it can meanwhile.
  Present();
  SendStdout();
  if (hungUp_) return false;  // found while presenting; the terminal can't wake us any more
  while (Poll(-1)) {
  }
  return keyQueue_.KeyAtFront();
}

Key HostMachine::TakeKey() {
  if (!keyQueue_.KeyAtFront()) Look();
  if (!keyQueue_.KeyAtFront()) return Key{};
  return keyQueue_.TakeKey();
}

void HostMachine::WaitForTick(std::uint32_t since) {
  Present();
  SendStdout();
  for (;;) {
    Poll(0);
    if (WaitIsOver(since)) return;
    Present();  // a resize may have asked for a repaint
    std::uint64_t now = ElapsedNs();
    std::uint64_t next = StartOfTick(TicksAt(now) + 1);
    Poll(static_cast<std::int64_t>(next > now ? next - now : 0));
    if (WaitIsOver(since)) return;
  }
}

std::uint64_t HostMachine::DoorEndNs() const {
  const DoorSession* door = hostStart_.door;
  if (door == nullptr) return UINT64_MAX;
  static constexpr std::int64_t MOST_SECONDS =
      INT64_MAX / static_cast<std::int64_t>(NANOSECONDS) / 2;
  auto ns = [](std::int64_t seconds) {
    return static_cast<std::uint64_t>(std::clamp<std::int64_t>(seconds, 0, MOST_SECONDS)) *
           NANOSECONDS;
  };
  std::uint64_t end = ns(door->secondsLeft);
  if (door->idleSeconds > 0) end = std::min(end, keyQueue_.LastKeyNs() + ns(door->idleSeconds));
  return end;
}

Machine::TimeUp HostMachine::TimeIsUp() {
  const DoorSession* door = hostStart_.door;
  if (door == nullptr || ElapsedNs() < DoorEndNs()) return {};
  if (ElapsedNs() >=
      static_cast<std::uint64_t>(std::max<std::int64_t>(door->secondsLeft, 0)) * NANOSECONDS) {
    return {DOOR_TIME_LEFT_STATUS,
            "Your time on the board is up: the program ends, keeping the answers typed."};
  }
  return {DOOR_IDLE_STATUS, "No key was pressed for " + TimeInWords(door->idleSeconds) +
                                ": the program ends, keeping the answers typed."};
}

DosDate HostMachine::Date() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return DosDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

DosTime HostMachine::Time() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  return DosTime{local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                 static_cast<int>(now.tv_nsec / 10'000'000)};
}

MemoryAnswer HostMachine::ResizeMemory() {
  // /proc/self/statm: total size, resident, shared, text, library, data + stack, dirty; pages.
  std::uint64_t sizePages = 0, resident = 0, shared = 0, text = 0, library = 0, dataPages = 0;
  std::ifstream statm("/proc/self/statm");
  statm >> sizePages >> resident >> shared >> text >> library >> dataPages;
  if (!statm) sizePages = dataPages = 0;
  auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  return MemoryAnswer{LargestParagraphs(LimitOf(RLIMIT_AS), sizePages * page, LimitOf(RLIMIT_DATA),
                                        dataPages * page),
                      HOST_NEEDED_PARAGRAPHS};
}

}  // namespace

std::unique_ptr<Machine> OpenHostMachine(HostStart start) {
  int tty = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (tty < 0) {
    throw NoTerminal(std::string("there is no terminal to run on (/dev/tty: ") +
                     std::strerror(errno) + ")");
  }
  std::unique_ptr<HostMachine> machine;
  try {
    machine = std::make_unique<HostMachine>(tty, start);
  } catch (...) {
    close(tty);
    throw;
  }
  machine->Start();  // on failure the machine's destructor puts back what Start changed
  return machine;
}

}  // namespace grivelholm::platform::host
