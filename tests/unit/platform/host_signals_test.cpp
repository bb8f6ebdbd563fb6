// Real faults, not signals sent from outside: in a child process on a fresh pseudo-terminal
// left raw, each fault must put back the terminal's modes and write the prepared bytes from
// its handler, then kill the process with its own signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/host/terminal_signals.h"

namespace grivelholm::platform::host {
namespace {

volatile int g_depth = 0;

// Deep enough to run past any stack; the volatile keeps the frames from being folded.
int Recurse(int n) {
  volatile char frame[512];
  frame[0] = static_cast<char>(n);
  g_depth = g_depth + 1;
  return g_depth > 0 ? Recurse(n + 1) + frame[0] : 0;
}

void OverflowTheStack() {
  Recurse(0);
}

void WriteToAReadOnlyPage() {
  void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile char*>(page) = 1;
}

void Abort() {
  std::abort();
}

struct FaultCase {
  const char* name;
  void (*fault)();
  int signal;
};

TEST(HostSignals, ARealFaultRestoresTheTerminalFromItsHandlerAndDiesOfIt) {
  const FaultCase cases[] = {
      {"stack overflow", OverflowTheStack, SIGSEGV},
      {"write to a read-only page", WriteToAReadOnlyPage, SIGSEGV},
      {"abort", Abort, SIGABRT},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      termios raw = before;
      cfmakeraw(&raw);
      tcsetattr(slave, TCSANOW, &raw);
      SignalWatch watch;
      SignalWatch::RememberTerminal(slave, before, "restored");
      c.fault();
      _exit(0);
    }
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == c.signal) << "status " << raw;

    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    std::string written;
    char buffer[256];
    pollfd ready{master, POLLIN, 0};
    while (poll(&ready, 1, 100) > 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      written.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(written, "restored");
    close(slave);
    close(master);
  }
}

}  // namespace
}  // namespace grivelholm::platform::host
