#include "platform/host/host_machine.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ansi_console.h"
#include "platform/exit_status.h"
#include "platform/host/dos_files.h"
#include "platform/host/host_poll.h"
#include "platform/host/key_queue.h"
#include "platform/host/key_read.h"
#include "platform/host/locale_codeset.h"
#include "platform/host/memory_answer.h"
#include "platform/host/monotonic_clock.h"
#include "platform/host/run_ends.h"
#include "platform/host/session_settings.h"
#include "platform/host/stdout_pump.h"
#include "platform/host/terminal_description.h"
#include "platform/host/terminal_keys.h"
#include "platform/host/terminal_screen.h"
#include "platform/host/terminal_session.h"
#include "platform/host/terminal_signals.h"
#include "platform/host/timer_ticks.h"

namespace grivelholm::platform::host {

namespace {

// Long enough to read a line or two, short enough not to keep a caller who wants to go.
constexpr std::uint64_t DOOR_READING_PAUSE_NS = 2'500'000'000;

const char* Environment(const char* name) {
  return std::getenv(name);
}

// Whether standard output is the terminal we draw on. The device numbers can't tell: a
// descriptor opened through /dev/tty reports /dev/tty's own (5, 0), not the terminal's. But
// only our controlling terminal answers tcgetsid with our session.
bool StdoutIsControllingTerminal() {
  if (isatty(STDOUT_FILENO) == 0) return false;
  pid_t session = tcgetsid(STDOUT_FILENO);
  return session != -1 && session == getsid(0);
}

// The settings of the run that `start` describes, made once before anything else.
SessionSettings SettingsOf(const HostStart& start) {
  return SettingsFor(start.door, start.screens, Environment("GRIVELHOLM_CHARSET"),
                     LocaleCodeset().c_str(), Environment("NO_COLOR"));
}

// Drive C: for the program, or for a door's caller; a caller's folder that can't be had
// ends the start before anything is drawn.
DosFiles FilesFor(const SessionSettings& settings) {
  if (!settings.callerFolder) return DosFiles::FromEnvironment(settings.screens);
  try {
    return DosFiles::ForCaller(*settings.callerFolder);
  } catch (const std::runtime_error& e) {
    throw NoCallerFolder(e.what());
  }
}

class HostMachine final : public Machine {
 public:
  explicit HostMachine(const HostStart& start)
      : stdoutWasClosed_(start.stdoutWasClosed),
        linesAfterTheEnd_(start.linesAfterTheEnd),
        settings_(SettingsOf(start)) {}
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
    return signalNumber != 0 ? signalNumber : session_.HungUp() ? SIGHUP : 0;
  }
  TimeUp TimeIsUp() override {
    return pausing_ ? TimeUp{} : EndAt(Ends(), keyQueue_.LastKeyNs(), ElapsedNs());
  }

  // --- DOS ---
  void CharacterOut(std::uint8_t byte) override { CharactersOut(std::span(&byte, 1)); }
  void CharactersOut(std::span<const std::uint8_t> bytes) override;
  void ScreenFileOut(std::span<const std::uint8_t> file) override;
  void StringOut(const std::string& text) override {
    for (char c : text) CharacterOut(static_cast<std::uint8_t>(c));
  }
  DosDate Date() override;
  DosTime Time() override;
  DosVersion Version() override { return HOST_DOS_VERSION; }
  bool DrDosVersionCallCarry() override { return true; }  // an unknown call leaves carry set
  MemoryAnswer ResizeMemory() override { return ProcessMemoryAnswer(); }
  std::string HostPathOf(const std::string& dosPath) override {
    return files_.PathForUser(dosPath);
  }
  std::int64_t HostSizeOf(const std::string& dosPath) override {
    return files_.SizeForUser(dosPath);
  }

  DosStatus CreateNew(const std::string& path, FileUse use, std::uint16_t& handle) override {
    return files_.CreateNew(path, use, handle);
  }
  DosStatus Open(const std::string& path, DosAccess access, FileUse use,
                 std::uint16_t& handle) override {
    return files_.Open(path, access, use, handle);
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

  void Present();
  // The console's bytes when standard output is not the terminal: unchanged, waited for as
  // for a slow device.
  void ToStdout(std::span<const std::uint8_t> bytes);
  // A door's caller gets a moment to read the last screen (why the door ended, the
  // reminder) before the board draws over it: DOOR_READING_PAUSE_NS, or until a key. Not
  // when the caller has gone or the end was asked for (a signal, Ctrl+C), nor while the
  // terminal takes no bytes.
  void PauseForTheCaller();
  // Every write to the terminal goes out here: it waits while the terminal takes no more,
  // as for a key, and gives up once the program is on its way out.
  void Send(std::string_view bytes) { session_.Write(bytes, waitForRoom_); }
  // One wait for the terminal to take more; false when the program has been asked to end
  // (a signal, Ctrl+C, a door's idle caller or time up, all of which count meanwhile).
  bool AwaitTerminalRoom();
  // A signal, Ctrl+C or the terminal gone has asked the program to end; the end then waits
  // for no one.
  bool EndAsked() {
    return TerminationSignal() != 0 || keyQueue_.Interrupted() || TimeIsUp().status != 0;
  }
  RunEnds Ends() const { return {settings_.secondsLeft, settings_.idleSeconds}; }
  // The run's next end of its own (its user idle, or out of time), in ElapsedNs; NO_DEADLINE
  // when there is none, or while the last screen is being read.
  std::uint64_t RunEndNs() const {
    return pausing_ ? NO_DEADLINE : NextEndNs(Ends(), keyQueue_.LastKeyNs());
  }
  // One poll of the terminal, the signal pipe, the terminal's room while a write waits for
  // it and, while it holds bytes back, standard output: `timeoutNs` 0 looks without sleeping, -1
  // sleeps until something arrives. True when the only thing that came was room on standard output.
  bool Poll(std::int64_t timeoutNs);
  // Poll(0), unless a poll has just found nothing left to read (QuietSpell): then only the
  // signals' flags are taken. For the checks the program makes many times in a row.
  bool Look();
  void TakeSignals(bool drain);
  // True when it left nothing on the terminal to read.
  bool ReadTerminal(short events);
  // The keys of one read, or of one pause, typed while the screen was hidden or not.
  void Apply(const std::vector<KeyEvent>& events, bool whileHidden);
  void BreakFromSignal();
  // What the key decoder holds past its time (an Esc alone, a sequence cut short) is settled.
  void SettleHeldKeys();
  void RingBellIfDue();
  // The bytes the terminal holds unread.
  std::size_t Unread() const;
  // The notice "Please enlarge ..." stands in place of the screen.
  bool ScreenHidden() const { return !ScreenFits(size_); }
  void Resized();
  void ReadSize();
  // `wholeGroup`: Ctrl+Z typed, which stops the process group as the terminal's suspend key
  // does; else a SIGTSTP, which has reached the others already.
  void Suspend(bool wholeGroup = false);

  bool stdoutWasClosed_;
  std::vector<std::string>* linesAfterTheEnd_;
  SessionSettings settings_;
  SignalWatch signals_;
  TerminalSession session_;
  TerminalDescription terminal_;
  bool started_ = false;

  ScreenRenderer renderer_{ColorMode::Ansi8};
  TerminalSize size_{};
  VideoBuffer video_;
  CursorPosition cursor_{};
  bool cursorVisible_ = true;
  bool monochrome_ = false;

  KeyQueue keyQueue_;
  KeyDecoder keys_;
  bool readCut_ = false;  // the last read left bytes unread, for want of room
  std::uint64_t lastReadNs_ = 0;
  std::vector<KeyEvent> decoded_;  // one read's keys, kept to save allocating per read
  QuietSpell quiet_;               // after a poll that left nothing to read (Look)
  std::uint64_t startNs_ = MonotonicNs();

  // The last screen is being read: the run's own ends are over, and wait no longer.
  bool pausing_ = false;
  // A write to the terminal is waiting for room (Poll wakes for it too).
  bool awaitingRoom_ = false;
  TerminalSession::WaitForRoom waitForRoom_{[this] { return AwaitTerminalRoom(); }};
  // Ctrl+Z came while a write waited: the stop comes once the write is done, so that the
  // terminal is handed back between two screens, not inside one.
  bool suspendDue_ = false;
  bool suspendGroup_ = false;  // the stop due is for Ctrl+Z typed: the whole group stops

  bool stdoutIsConsole_ = false;
  StdoutPump stdout_{STDOUT_FILENO};
  AnsiConsole console_;

  DosFiles files_{FilesFor(settings_)};
};

void HostMachine::Start() {
  const CharsetChoice& charset = settings_.charset;
  if (!charset.valid) {
    throw UnknownCharset(
        "GRIVELHOLM_CHARSET=" + settings_.charsetSetting +
        " is not a character set the screen can be drawn in (utf-8, ascii, cp437)");
  }

  terminal_ = settings_.callersTerminal
                  ? TerminalDescription::BbsTerminal()
                  : TerminalDescription::FromTerminfo(Environment("TERM"), session_.Fd());
  session_.Start(terminal_);
  keys_ = KeyDecoder(terminal_.Keys(), settings_.typed, EscapeDelayMs(Environment("ESCDELAY")));
  keys_.SetLineFeedIsEnter(settings_.lineFeedIsEnter);

  int colors = terminal_.Number("colors");
  const char* noColor = Environment("NO_COLOR");
  LineDrawingSet lineDrawing{terminal_.Capability("acsc"), terminal_.Capability("smacs"),
                             terminal_.Capability("rmacs"), terminal_.Capability("enacs")};
  const ColorMode mode =
      settings_.colorMode.value_or(ChooseColorMode(colors, Environment("COLORTERM"), noColor));
  renderer_ = ScreenRenderer(
      mode, charset.charset, lineDrawing,
      {.dim = !terminal_.Capability("dim").empty(), .bbsTerminal = settings_.callersTerminal});
  monochrome_ = settings_.colorMode ? mode != ColorMode::Bbs
                                    : colors < 8 || (noColor != nullptr && noColor[0] != '\0');
  ReadSize();

  stdoutIsConsole_ = stdoutWasClosed_ || StdoutIsControllingTerminal();
  started_ = true;
  session_.RememberForFaults(renderer_.LineDrawing().leave, renderer_.ModesRestored());
}

HostMachine::~HostMachine() {
  if (started_) {
    Present();
    PauseForTheCaller();
    session_.HandBack(renderer_.Finish(video_, cursor_), waitForRoom_);
  }
  session_.RestoreModes();
  if (started_) Send(renderer_.HiddenScreenText(video_));
  SignalWatch::ForgetTerminal();
  // The terminal is the user's again while a slow reader of standard output catches up.
  stdout_.Finish(!EndAsked(), signals_);
  if (started_ && linesAfterTheEnd_ != nullptr) {
    if (!terminal_.Notice().empty()) linesAfterTheEnd_->push_back(terminal_.Notice());
    if (!settings_.charsetNotice.empty()) linesAfterTheEnd_->push_back(settings_.charsetNotice);
  }
}

void HostMachine::Present() {
  if (session_.HungUp()) return;
  const std::string_view bytes = renderer_.Draw(video_, cursor_, cursorVisible_, size_);
  if (!bytes.empty()) Send(bytes);
  if (suspendDue_ && !session_.Writing()) Suspend();
}

void HostMachine::PauseForTheCaller() {
  if (!settings_.readingPause || !session_.TakingBytes() || TerminationSignal() != 0 ||
      keyQueue_.Interrupted()) {
    return;
  }
  // Only a key pressed once the screen is there ends the wait.
  keyQueue_.Discard();
  pausing_ = true;
  const std::uint64_t end = ElapsedNs() + DOOR_READING_PAUSE_NS;
  for (;;) {
    Present();  // a new size redraws the screen meanwhile
    const std::uint64_t now = ElapsedNs();
    if (now >= end || keyQueue_.KeyAtFront() || keyQueue_.BreakRequested() ||
        keyQueue_.Interrupted() || TerminationSignal() != 0 || !session_.TakingBytes()) {
      break;
    }
    Poll(static_cast<std::int64_t>(end - now));
  }
  pausing_ = false;
}

bool HostMachine::AwaitTerminalRoom() {
  if (EndAsked()) return false;
  awaitingRoom_ = true;
  Poll(-1);
  awaitingRoom_ = false;
  return !EndAsked();
}

void HostMachine::CharactersOut(std::span<const std::uint8_t> bytes) {
  if (stdoutIsConsole_) {
    console_.Write(bytes, video_, cursor_);
    return;
  }
  ToStdout(bytes);
}

void HostMachine::ScreenFileOut(std::span<const std::uint8_t> file) {
  if (stdoutIsConsole_) {
    console_.WriteFile(file, video_, cursor_);
    return;
  }
  ToStdout(file);
}

void HostMachine::ToStdout(std::span<const std::uint8_t> bytes) {
  stdout_.Put(bytes, [this] {
    if (EndAsked()) return false;
    Present();  // the screen as it stands while the program waits
    Poll(-1);
    return true;
  });
}

bool HostMachine::Poll(std::int64_t timeoutNs) {
  SettleHeldKeys();
  // What the decoder holds is settled at its moment, key or not; a door wakes when its time is
  // up, key or not.
  timeoutNs = TimeoutBy(timeoutNs, ElapsedNs(), keys_.Deadline().value_or(NO_DEADLINE));
  timeoutNs = TimeoutBy(timeoutNs, ElapsedNs(), RunEndNs());
  // A hung-up terminal stays readable forever; polling it would spin. With the key queue
  // full, the terminal waits until the program takes keys.
  const PollWatch watch{
      .signalPipe = signals_.WakeFd(),
      .terminalIn = session_.HungUp() || keyQueue_.Room() == 0 ? -1 : session_.Fd(),
      .stdoutRoom = stdout_.Waiting() ? STDOUT_FILENO : -1,
      .terminalRoom = awaitingRoom_ && !session_.HungUp() ? session_.Fd() : -1};
  const PollFound found = PollOnce(watch, timeoutNs);
  TakeSignals(found.ready > 0 && found.signalPipe != 0);
  bool drained = found.ready >= 0 && watch.terminalIn >= 0;
  if (found.ready > 0 && found.terminalIn != 0) {
    drained = ReadTerminal(found.terminalIn) && drained;
  }
  if (found.ready > 0 && found.stdoutRoom != 0) stdout_.Send();
  SettleHeldKeys();
  // Quiet: the signal pipe was empty, the terminal read to its end, no output held back.
  quiet_.Polled(drained && found.signalPipe == 0 && watch.stdoutRoom < 0 && !session_.HungUp(),
                ElapsedNs());
  return found.OnlyRoom();
}

bool HostMachine::Look() {
  // What a poll this soon after a quiet one could find is what would have come a moment
  // later: it waits for the next poll. The signals' flags are taken as a poll takes them; only
  // the emptying of their pipe waits.
  if (quiet_.Holds(ElapsedNs()) && !session_.HungUp() && keyQueue_.Room() > 0 &&
      !stdout_.Waiting()) {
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
  int waiting = session_.BytesWaiting();
  bool gone = false;
  bool drained = false;
  if (waiting <= 0) {
    // Readable with nothing to read: the terminal has gone (end of file, or EIO to come).
    gone = (events & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
  } else {
    decoded_.clear();
    const bool whileHidden = keyQueue_.TypedWhileHidden(ScreenHidden());
    // What a full queue left unread came with the bytes read before it.
    const std::uint64_t moment = readCut_ ? lastReadNs_ : ElapsedNs();
    KeyRead read = ReadKeys(session_.Fd(), keys_, keyQueue_.ReadLimit(), moment, decoded_, waiting);
    readCut_ = !read.drained && !read.ended;
    lastReadNs_ = moment;
    Apply(decoded_, whileHidden);
    keyQueue_.BytesRead(read.bytes);
    gone = read.ended;
    drained = read.drained;
  }
  if (gone) keyQueue_.TerminalGone();
  RingBellIfDue();
  if (gone) session_.HangUp();
  return drained && !gone;
}

void HostMachine::SettleHeldKeys() {
  const std::optional<std::uint64_t> due = keys_.Deadline();
  if (!due) return;
  const std::uint64_t now = ElapsedNs();
  if (now < *due) return;
  decoded_.clear();
  keys_.Expire(now, decoded_);
  Apply(decoded_, keyQueue_.TypedWhileHidden(ScreenHidden()));
  RingBellIfDue();
}

void HostMachine::RingBellIfDue() {
  if (keyQueue_.TakeBell()) Send("\a");
}

std::size_t HostMachine::Unread() const {
  if (session_.HungUp()) return 0;
  return static_cast<std::size_t>(std::max(session_.BytesWaiting(), 0));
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
        if (SignalWatch::StopCanBeResumed()) Suspend(true);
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

void HostMachine::Suspend(bool wholeGroup) {
  suspendGroup_ = suspendGroup_ || wholeGroup;
  suspendDue_ = session_.Writing();
  if (suspendDue_) return;
  const bool group = std::exchange(suspendGroup_, false);
  if (!started_ || session_.HungUp()) {
    signals_.StopNow(group);
    return;
  }
  // Hand the terminal back as at the end, stop, then take it again.
  Present();
  stdout_.Send();
  session_.Stop(renderer_.Finish(video_, cursor_), signals_, waitForRoom_, group);
  ReadSize();
}

void HostMachine::ReadSize() {
  size_ = session_.Size();
  renderer_.Invalidate();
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
  stdout_.Send();
  if (session_.HungUp())
    return false;  // found while presenting; the terminal can't wake us any more
  // What came while the screen waited to go out (a key, Break, the door's end) is answered
  // now; the poll below would sleep past it.
  if (keyQueue_.KeyAtFront()) return true;
  if (TerminationSignal() != 0 || TimeIsUp().status != 0 || keyQueue_.Arrivals() != before) {
    return false;
  }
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
  stdout_.Send();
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

}  // namespace

std::unique_ptr<Machine> OpenHostMachine(HostStart start) {
  auto machine = std::make_unique<HostMachine>(start);
  machine->Start();  // on failure the machine's destructor puts back what Start changed
  return machine;
}

}  // namespace grivelholm::platform::host
