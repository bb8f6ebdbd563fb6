// The host machine on a real pseudo-terminal: each test runs the machine in a child process
// whose controlling terminal is a fresh pty, types into the pty's master side, and reads what
// the child reports through a pipe. Deadlines only keep a broken run from hanging the test.
#include "platform/host/host_machine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "support/temp_dir.h"

namespace grivelholm::platform::host {
namespace {

using Clock = std::chrono::steady_clock;
using testing::TempDir;
constexpr std::chrono::seconds DEADLINE{20};

// What the child tells the test: one line per call.
class Report {
 public:
  explicit Report(int fd) : fd_(fd) {}
  void Line(const std::string& text) const {
    std::string line = text + "\n";
    [[maybe_unused]] ssize_t written = write(fd_, line.data(), line.size());
  }

 private:
  int fd_;
};

std::string KeyText(Key key) {
  return "key " + std::to_string(key.character) + " " + std::to_string(key.scanCode);
}

struct ChildOptions {
  bool withTerminal = true;
  bool stdoutToPipe = false;  // else standard output is the terminal
  int rows = 25;
  int columns = 80;
};

// A child process running `body` on its own pseudo-terminal.
class Child {
 public:
  Child(ChildOptions options, const std::function<void(const Report&)>& body) {
    if (options.withTerminal) {
      master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) std::abort();
      SetSize(options.rows, options.columns);
    }
    int report[2];
    int out[2];
    if (pipe2(report, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
    std::string slaveName = options.withTerminal ? ptsname(master_) : "";
    pid_ = fork();
    if (pid_ == 0) {
      setsid();  // no controlling terminal until the pty's slave is opened
      if (options.withTerminal) {
        close(master_);  // else closing the parent's copy would not hang the terminal up
        int slave = open(slaveName.c_str(), O_RDWR);
        if (slave < 0) _exit(90);
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        close(slave);
      }
      if (options.stdoutToPipe) dup2(out[1], STDOUT_FILENO);
      setenv("TERM", "xterm-256color", 1);
      unsetenv("COLORTERM");
      unsetenv("NO_COLOR");
      unsetenv("ESCDELAY");
      body(Report(report[1]));
      _exit(0);
    }
    close(report[1]);
    close(out[1]);
    report_ = report[0];
    out_ = out[0];
  }

  ~Child() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    close(report_);
    close(out_);
  }

  void Send(const std::string& bytes) const {
    [[maybe_unused]] ssize_t written = write(master_, bytes.data(), bytes.size());
  }
  void SetSize(int rows, int columns) const {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH
  }
  void Signal(int signalNumber) const { kill(pid_, signalNumber); }
  void HangUp() {
    close(master_);
    master_ = -1;
  }

  // Reads from the child until `done` holds or the deadline passes.
  bool PumpUntil(const std::function<bool()>& done) {
    Clock::time_point deadline = Clock::now() + DEADLINE;
    while (!done()) {
      if (Clock::now() > deadline) return false;
      pollfd fds[3] = {{report_, POLLIN, 0}, {out_, POLLIN, 0}, {master_, POLLIN, 0}};
      poll(fds, master_ >= 0 ? 3 : 2, 50);
      ReadInto(report_, fds[0].revents, reports_);
      ReadInto(out_, fds[1].revents, stdout_);
      if (master_ >= 0) ReadInto(master_, fds[2].revents, terminal_);
      if (!exited_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
          exited_ = true;
          status_ = status;
        }
      }
    }
    return true;
  }
  bool WaitForReport(const std::string& text) {
    return PumpUntil([&] { return reports_.find(text) != std::string::npos; });
  }
  bool WaitForTerminal(const std::string& text) {
    return PumpUntil([&] { return terminal_.find(text) != std::string::npos; });
  }
  // Waits for the child to end and reads everything it left behind.
  bool WaitForExit() {
    if (!PumpUntil([&] { return exited_; })) return false;
    PumpUntil([&] { return !Drain(); });
    return WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
  }

  const std::string& Reports() const { return reports_; }
  const std::string& Terminal() const { return terminal_; }
  const std::string& Stdout() const { return stdout_; }

 private:
  static void ReadInto(int fd, short events, std::string& into) {
    if ((events & (POLLIN | POLLHUP)) == 0) return;
    char buffer[4096];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) into.append(buffer, static_cast<std::size_t>(got));
  }
  // Reads whatever is still waiting; false when nothing was.
  bool Drain() {
    bool any = false;
    for (int fd : {report_, out_, master_}) {
      if (fd < 0) continue;
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 0) <= 0 || (ready.revents & POLLIN) == 0) continue;
      char buffer[4096];
      ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) continue;
      any = true;
      std::string& into = fd == report_ ? reports_ : fd == out_ ? stdout_ : terminal_;
      into.append(buffer, static_cast<std::size_t>(got));
    }
    return any;
  }

  int master_ = -1;
  int report_ = -1;
  int out_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::string reports_;
  std::string terminal_;
  std::string stdout_;
};

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(HostMachine, TypedKeysArriveAsPcKeysInOrderAndCtrlCIsBreak) {
  constexpr int KEYS = 10;  // Ctrl+C never reaches the buffer
  Child child({}, [](const Report& report) {
    termios before{};
    tcgetattr(STDIN_FILENO, &before);
    {
      std::unique_ptr<Machine> machine = OpenHostMachine();
      report.Line("ready");
      int taken = 0;
      while (taken < KEYS && machine->TerminationSignal() == 0) {
        if (machine->KeyWaiting()) {
          report.Line(KeyText(machine->TakeKey()));
          ++taken;
        }
      }
      report.Line(std::string("break ") + (machine->BreakRequested() ? "set" : "clear"));
      report.Line(std::string("pressed ") + (machine->KeyPressedFlag() ? "set" : "clear"));
    }
    termios after{};
    tcgetattr(STDIN_FILENO, &after);
    report.Line(SameModes(before, after) ? "modes restored" : "modes changed");
  });
  ASSERT_TRUE(child.WaitForReport("ready"));
  // Up in application mode, Down in normal mode, F1, a non-ASCII letter, Enter, the DEL that
  // Backspace sends, Ctrl+C, Ctrl+A, Tab and a lone Esc.
  child.Send("a\x1bOA\x1b[B\x1bOP\xc3\xa9\r\x7f\x03\x01\t\x1b");
  ASSERT_TRUE(child.WaitForExit()) << child.Reports();
  EXPECT_EQ(child.Reports(),
            "ready\n"
            "key 97 30\n"
            "key 0 72\n"
            "key 0 80\n"
            "key 0 59\n"
            "key 130 0\n"
            "key 13 28\n"
            "key 8 14\n"
            "key 1 30\n"
            "key 9 15\n"
            "key 27 1\n"
            "break set\n"
            "pressed set\n"
            "modes restored\n");
}

TEST(HostMachine, AKeyAfterBytesThatAreNoUtf8IsNotLeftBehind) {
  Child child({}, [](const Report& report) {
    std::unique_ptr<Machine> machine = OpenHostMachine();
    report.Line("ready");
    while (!machine->KeyWaiting()) {
    }
    report.Line(KeyText(machine->TakeKey()));
  });
  ASSERT_TRUE(child.WaitForReport("ready"));
  // The stray byte is dropped; the arrow that ends it must still come out while the
  // machine would otherwise sleep with it inside ncurses.
  child.Send("\xff\x1b[B");
  ASSERT_TRUE(child.WaitForExit());
  EXPECT_EQ(child.Reports(), "ready\nkey 0 80\n");
}

struct TypedCase {
  const char* name;
  std::string bytes;  // sent in one write
  std::string keys;   // what the machine reports, one line per key
};

TEST(HostMachine, KeysWrittenAfterBytesThatAreNoUtf8AllArrive) {
  const TypedCase CASES[] = {
      {"a lone first byte", "\351abc\r" /* 0xE9, then abc */,
       "key 97 30\nkey 98 48\nkey 99 46\nkey 13 28\n"},
      {"a stray continuation", "\xc3\xa9\x80z", "key 130 0\nkey 122 44\n"},
      {"a surrogate", "\xed\xa0\x80\x1b[D", "key 0 75\n"},
  };
  for (const TypedCase& c : CASES) {
    SCOPED_TRACE(c.name);
    const auto count = static_cast<int>(std::count(c.keys.begin(), c.keys.end(), '\n'));
    Child child({}, [count](const Report& report) {
      std::unique_ptr<Machine> machine = OpenHostMachine();
      report.Line("ready");
      for (int taken = 0; taken < count;) {
        if (machine->KeyWaiting()) {
          report.Line(KeyText(machine->TakeKey()));
          ++taken;
        }
      }
    });
    ASSERT_TRUE(child.WaitForReport("ready"));
    child.Send(c.bytes);
    ASSERT_TRUE(child.WaitForExit()) << child.Reports();
    EXPECT_EQ(child.Reports(), "ready\n" + c.keys);
  }
}

struct BreakCase {
  const char* name;
  std::string bytes;   // sent in one write
  std::string before;  // the keys taken before the Break takes effect
  std::string after;   // the first key taken after it; q is sent once the Break is seen
};

TEST(HostMachine, CtrlCTakesEffectAfterTheKeysTypedBeforeIt) {
  const BreakCase CASES[] = {
      {"an answer, then Ctrl+C", "ok\r\x03", "key 111 24\nkey 107 37\nkey 13 28\n", "key 113 16"},
      {"Ctrl+C first", "\x03kl", "", "key 107 37"},
      {"a key, then Ctrl+C twice", "x\x03\x03", "key 120 45\n", "key 113 16"},
      {"an arrow, Ctrl+C, a key", "\x1bOA\x03z", "key 0 72\n", "key 122 44"},
  };
  for (const BreakCase& c : CASES) {
    SCOPED_TRACE(c.name);
    Child child({}, [](const Report& report) {
      std::unique_ptr<Machine> machine = OpenHostMachine();
      report.Line("ready");
      // As a field is read: Break is looked at before waiting and again before taking a key.
      while (!machine->BreakRequested()) {
        if (machine->KeyWaiting() && !machine->BreakRequested()) {
          report.Line(KeyText(machine->TakeKey()));
        }
      }
      report.Line(std::string("break") + (machine->KeyPressedFlag() ? " pressed" : ""));
      machine->ClearBreakRequested();
      // Keys typed after the Break stay queued.
      while (!machine->KeyWaiting()) {
      }
      report.Line("then " + KeyText(machine->TakeKey()));
      report.Line(std::string("break ") + (machine->BreakRequested() ? "again" : "once"));
    });
    ASSERT_TRUE(child.WaitForReport("ready"));
    child.Send(c.bytes);
    ASSERT_TRUE(child.WaitForReport("break"));
    child.Send("q");
    ASSERT_TRUE(child.WaitForExit()) << child.Reports();
    EXPECT_EQ(child.Reports(),
              "ready\n" + c.before + "break pressed\nthen " + c.after + "\nbreak once\n");
  }
}

// Waits until the child's terminal holds `count` bytes unread, then sets its size (the kernel
// sends SIGWINCH, which the machine has taken by its next poll).
void ResizeOnceTyped(int count, int rows, int columns) {
  int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  int waiting = 0;
  while (ioctl(tty, FIONREAD, &waiting) == 0 && waiting < count) usleep(1000);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(tty, TIOCSWINSZ, &size);
  close(tty);
}

TEST(HostMachine, KeysTypedWhileTheScreenIsHiddenAreDroppedWithABellAndEndNoPause) {
  // Each key counts as typed at the size the terminal had when it came, however late it is
  // read.
  Child child({}, [](const Report& report) {
    std::unique_ptr<Machine> machine = OpenHostMachine();
    report.Line("ready");
    ResizeOnceTyped(3, 23, 80);  // typed while the screen showed, read once it is hidden
    for (int i = 0; i < 3; ++i) {
      while (!machine->KeyWaiting()) {
      }
      report.Line(KeyText(machine->TakeKey()));
    }
    machine->ClearKeyPressedFlag();
    report.Line("hidden");
    ResizeOnceTyped(1, 25, 80);  // typed while hidden, read once it shows again
    // The flag that ends a Delay: a pause goes on.
    report.Line(std::string("pressed ") + (machine->KeyPressedFlag() ? "yes" : "no"));
    while (!machine->KeyWaiting()) {
    }
    report.Line(KeyText(machine->TakeKey()));
  });
  ASSERT_TRUE(child.WaitForReport("ready"));
  child.Send("abc");
  ASSERT_TRUE(child.WaitForReport("hidden"));
  child.Send("d");
  ASSERT_TRUE(child.WaitForReport("pressed"));
  ASSERT_TRUE(child.WaitForTerminal("\a"));
  child.Send("e");
  ASSERT_TRUE(child.WaitForExit()) << child.Reports();
  EXPECT_EQ(child.Reports(),
            "ready\nkey 97 30\nkey 98 48\nkey 99 46\nhidden\npressed no\nkey 101 18\n");
}

TEST(HostMachine, ASigintTakesItsPlaceAfterTheKeysTypedBeforeIt) {
  // Ctrl+C typed is a byte among the others; a SIGINT comes out of band, while keys typed
  // before it may still wait unread in the kernel.
  constexpr int TYPED = 3000;
  Child child({}, [](const Report& report) {
    std::unique_ptr<Machine> machine = OpenHostMachine();
    report.Line("ready");
    int tty = open("/dev/tty", O_RDONLY | O_CLOEXEC);
    int waiting = 0;
    while (ioctl(tty, FIONREAD, &waiting) == 0 && waiting < TYPED) usleep(1000);
    close(tty);
    raise(SIGINT);
    int taken = 0;
    while (!machine->BreakRequested()) {
      if (machine->KeyWaiting() && !machine->BreakRequested()) {
        machine->TakeKey();
        ++taken;
      }
    }
    report.Line("taken " + std::to_string(taken));
  });
  ASSERT_TRUE(child.WaitForReport("ready"));
  child.Send(std::string(TYPED, 'k'));
  ASSERT_TRUE(child.WaitForReport("taken"));
  ASSERT_TRUE(child.WaitForExit()) << child.Reports();
  EXPECT_EQ(child.Reports(), "ready\ntaken 3000\n");
}
TEST(HostMachine, TerminalIsLeftAsFoundWithTheCursorBelowTheScreen) {
  Child child({}, [](const Report& report) {
    std::unique_ptr<Machine> machine = OpenHostMachine();
    machine->Video().At(3, 1) = Cell{'Q', 0x1F};
    machine->SetSystemCursor(CursorPosition{2, 5});
    report.Line("ready");
  });
  ASSERT_TRUE(child.WaitForExit());
  const std::string& shown = child.Terminal();
  EXPECT_EQ(shown.find("\x1b[?1049h"), std::string::npos) << "no alternate screen";
  // The cursor keys' mode, on and off again; never the keypad's application mode, in which
  // PuTTY's keypad sends what descriptions name F1-F4.
  std::size_t keypadOn = shown.find("\x1b[?1h");
  std::size_t keypadOff = shown.rfind("\x1b[?1l");
  EXPECT_EQ(shown.find("\x1b="), std::string::npos);
  ASSERT_NE(keypadOn, std::string::npos);
  ASSERT_NE(keypadOff, std::string::npos);
  EXPECT_LT(keypadOn, keypadOff);
  // The last screen is painted, then the cursor is shown at column 1 of row 4.
  std::size_t painted = shown.find('Q');
  std::size_t below = shown.rfind("\x1b[3;1H\r\n");
  ASSERT_NE(painted, std::string::npos);
  ASSERT_NE(below, std::string::npos);
  EXPECT_LT(painted, below);
  EXPECT_NE(shown.find("\x1b[?25h", below), std::string::npos);
}

struct SignalCase {
  const char* name;
  int signalNumber;
  const char* expected;
};

class HostMachineSignals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(HostMachineSignals, WakeTheIdleKeyboardPoll) {
  Child child({}, [](const Report& report) {
    std::unique_ptr<Machine> machine = OpenHostMachine();
    report.Line("ready");
    while (!machine->KeyWaiting() && machine->TerminationSignal() == 0 &&
           !machine->BreakRequested()) {
    }
    if (machine->TerminationSignal() != 0) {
      // From now on every wait returns at once.
      machine->WaitForTick(machine->Ticks());
      bool key = machine->KeyWaiting();
      report.Line("end " + std::to_string(machine->TerminationSignal()) + (key ? " key" : ""));
    } else {
      report.Line(std::string("break") + (machine->KeyPressedFlag() ? " pressed" : ""));
    }
  });
  ASSERT_TRUE(child.WaitForReport("ready"));
  child.Signal(GetParam().signalNumber);
  ASSERT_TRUE(child.WaitForExit()) << child.Reports();
  EXPECT_EQ(child.Reports(), std::string("ready\n") + GetParam().expected + "\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, HostMachineSignals,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT, "break pressed"},
                                           SignalCase{"Terminate", SIGTERM, "end 15"},
                                           SignalCase{"HangUp", SIGHUP, "end 1"}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(HostMachine, TerminalGoingAwayCountsAsHangUp) {
  Child child({}, [](const Report& report) {
    std::unique_ptr<Machine> machine = OpenHostMachine();
    signal(SIGHUP, SIG_IGN);  // the kernel's SIGHUP must not be what ends the wait
    report.Line("ready");
    while (!machine->KeyWaiting() && machine->TerminationSignal() == 0) {
    }
    report.Line("end " + std::to_string(machine->TerminationSignal()));
  });
  ASSERT_TRUE(child.WaitForReport("ready"));
  child.HangUp();
  ASSERT_TRUE(child.WaitForExit()) << child.Reports();
  EXPECT_EQ(child.Reports(), "ready\nend 1\n");
}

TEST(HostMachine, StopHandsTheTerminalBackAndContinuingTakesItAgain) {
  Child child({}, [](const Report& report) {
    std::unique_ptr<Machine> machine = OpenHostMachine();
    machine->Video().At(1, 1) = Cell{'M', 0x07};
    report.Line("ready");
    while (!machine->KeyWaiting()) {
    }
    report.Line(KeyText(machine->TakeKey()));
  });
  ASSERT_TRUE(child.WaitForReport("ready"));
  ASSERT_TRUE(child.WaitForTerminal("M"));
  std::size_t before = child.Terminal().size();
  // The child's process group is orphaned, so the stop itself is discarded by the kernel and
  // the machine carries straight on to taking the terminal back.
  child.Signal(SIGTSTP);
  ASSERT_TRUE(child.PumpUntil([&] {
    std::size_t handedBack = child.Terminal().find("\x1b[?1l", before);
    if (handedBack == std::string::npos) return false;
    std::size_t retaken = child.Terminal().find("\x1b[?1h", handedBack);
    return retaken != std::string::npos && child.Terminal().find('M', retaken) != std::string::npos;
  }));
  child.Send("q");  // arrives on its own only if the terminal is back in raw mode
  ASSERT_TRUE(child.WaitForExit());
  EXPECT_EQ(child.Reports(), "ready\nkey 113 16\n");
}

TEST(HostMachine, KeyEndsATickWaitAndStaysQueued) {
  Child child({}, [](const Report& report) {
    std::unique_ptr<Machine> machine = OpenHostMachine();
    machine->ClearKeyPressedFlag();
    report.Line("ready");
    int early = 0;
    for (;;) {
      std::uint32_t since = machine->Ticks();
      machine->WaitForTick(since);
      if (machine->KeyPressedFlag()) break;
      if (machine->Ticks() == since) ++early;
    }
    report.Line("early " + std::to_string(early));
    report.Line(machine->KeyWaiting() ? KeyText(machine->TakeKey()) : "no key");
  });
  ASSERT_TRUE(child.WaitForReport("ready"));
  child.Send("k");
  ASSERT_TRUE(child.WaitForExit());
  EXPECT_EQ(child.Reports(), "ready\nearly 0\nkey 107 37\n");
}

TEST(HostMachine, SmallTerminalShowsTheNoticeAndTheScreenReturnsWhenEnlarged) {
  Child child({}, [](const Report& report) {
    std::unique_ptr<Machine> machine = OpenHostMachine();
    machine->Video().At(1, 1) = Cell{'M', 0x07};
    report.Line("ready");
    for (;;) {
      if (machine->KeyWaiting() && machine->TakeKey().character == 'q') break;
    }
  });
  ASSERT_TRUE(child.WaitForReport("ready"));
  ASSERT_TRUE(child.WaitForTerminal("M"));
  child.SetSize(20, 70);
  ASSERT_TRUE(
      child.WaitForTerminal("Please enlarge the terminal to at least 80 x 24 (now 70 x 20)"));
  std::size_t notice = child.Terminal().size();
  child.SetSize(30, 100);
  ASSERT_TRUE(
      child.PumpUntil([&] { return child.Terminal().find('M', notice) != std::string::npos; }));
  child.Send("q");
  EXPECT_TRUE(child.WaitForExit());
}

TEST(HostMachine, RedirectedStandardOutputGetsTheConsoleBytesUnchanged) {
  ChildOptions options;
  options.stdoutToPipe = true;
  // An escape sequence, the end-of-file byte, 0xFF and 0 are all carried unchanged.
  static const std::string BYTES("A\x1b[2J\x1a\xff\0\r\n", 10);
  Child child(options, [](const Report& report) {
    std::unique_ptr<Machine> machine = OpenHostMachine();
    for (char c : BYTES) {
      machine->CharacterOut(static_cast<std::uint8_t>(c));
    }
    machine->WaitForTick(machine->Ticks());  // a wait sends what is buffered
    report.Line("waited");
    while (!machine->KeyWaiting()) {
    }
    machine->StringOut("B$");
    report.Line(machine->Video().At(1, 1).character == ' ' ? "screen untouched" : "drawn");
  });
  ASSERT_TRUE(child.WaitForReport("waited"));
  ASSERT_TRUE(child.PumpUntil([&] { return child.Stdout().size() >= BYTES.size(); }));
  EXPECT_EQ(child.Stdout(), BYTES);
  child.Send("g");
  ASSERT_TRUE(child.WaitForExit());
  EXPECT_EQ(child.Stdout(), BYTES + "B$");
  EXPECT_EQ(child.Reports(), "waited\nscreen untouched\n");
}

TEST(HostMachine, ConsoleOutputOnTheTerminalIsDrawnAtTheSystemCursor) {
  Child child({}, [](const Report& report) {
    std::unique_ptr<Machine> machine = OpenHostMachine();
    machine->SetSystemCursor(CursorPosition{4, 10});
    for (char c : std::string("XY")) machine->CharacterOut(static_cast<std::uint8_t>(c));
    CursorPosition cursor = machine->SystemCursor();
    report.Line(std::string(1, static_cast<char>(machine->Video().At(4, 10).character)) +
                static_cast<char>(machine->Video().At(4, 11).character) + " at " +
                std::to_string(cursor.row) + "," + std::to_string(cursor.column));
  });
  ASSERT_TRUE(child.WaitForExit());
  EXPECT_EQ(child.Reports(), "XY at 4,12\n");
}

TEST(HostMachine, WithoutATerminalOpeningFailsWithOneLine) {
  ChildOptions options;
  options.withTerminal = false;
  Child child(options, [](const Report& report) {
    try {
      OpenHostMachine();
      report.Line("opened");
    } catch (const NoTerminal& failure) {
      std::string message = failure.what();
      report.Line(message.find('\n') == std::string::npos && !message.empty() ? "one line"
                                                                              : message);
    }
  });
  ASSERT_TRUE(child.WaitForExit());
  EXPECT_EQ(child.Reports(), "one line\n");
}

TEST(HostMachine, AStartThatCantBeHadSaysWhatStoodInItsWay) {
  // A caller's folder taken by a file of the same name.
  TempDir drive;
  { std::ofstream(drive / "JONS-7") << "not a folder"; }
  Child child({}, [&drive](const Report& report) {
    const auto refusal = [](HostStart start) -> std::string {
      try {
        OpenHostMachine(start);
        return "opened";
      } catch (const NoTerminal&) {
        return "NoTerminal";
      } catch (const UnknownCharset&) {
        return "UnknownCharset";
      } catch (const NoCallerFolder&) {
        return "NoCallerFolder";
      }
    };
    setenv("GRIVELHOLM_CHARSET", "latin1", 1);
    report.Line(refusal({}));
    unsetenv("GRIVELHOLM_CHARSET");
    if (chdir(drive.Path().c_str()) != 0) std::abort();
    DoorSession door;
    door.folder = "JONS-7";
    HostStart start;
    start.door = &door;
    report.Line(refusal(start));
  });
  ASSERT_TRUE(child.WaitForExit());
  EXPECT_EQ(child.Reports(), "UnknownCharset\nNoCallerFolder\n");
}

TEST(HostMachine, AnswersTheDosQuestionsFromTheHost) {
  Child child({}, [](const Report& report) {
    std::unique_ptr<Machine> machine = OpenHostMachine();
    DosVersion version = machine->Version();
    VideoDisplay display = machine->Display();
    DosDate date = machine->Date();
    DosTime time = machine->Time();
    bool sane = date.year >= 2000 && date.month >= 1 && date.month <= 12 && date.day >= 1 &&
                date.day <= 31 && time.hour < 24 && time.minute < 60 && time.second < 60 &&
                time.hundredths < 100;
    report.Line("version " + std::to_string(version.al) + "." + std::to_string(version.ah));
    report.Line("display " + std::to_string(display.adapterCode) +
                (display.monochrome ? " mono" : " colour"));
    report.Line(std::string("carry ") + (machine->DrDosVersionCallCarry() ? "set" : "clear"));
    report.Line(sane ? "clock sane" : "clock odd");
  });
  ASSERT_TRUE(child.WaitForExit());
  EXPECT_EQ(child.Reports(), "version 6.22\ndisplay 6 colour\ncarry set\nclock sane\n");
}

}  // namespace
}  // namespace grivelholm::platform::host
