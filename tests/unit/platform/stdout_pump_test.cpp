// The stdout pump on a pipe: the bytes arrive as they were put, a full pipe makes the program
// wait rather than block, and a reader that has gone takes the rest away without a failure.
#include "platform/host/stdout_pump.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/terminal_signals.h"

#if defined(__SANITIZE_ADDRESS__)
#define GRIVELHOLM_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GRIVELHOLM_TEST_ASAN 1
#endif
#endif
#ifdef GRIVELHOLM_TEST_ASAN
// The sanitizer's own count of the heap (g++ ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace grivelholm::platform::host {
namespace {

class StdoutPumpOnAPipe : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe2(fds_, O_CLOEXEC), 0);
    fcntl(fds_[1], F_SETPIPE_SZ, 4096);  // small, so that it fills at once
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    if (fds_[0] >= 0) close(fds_[0]);
    close(fds_[1]);
  }
  // What the reader finds waiting now.
  std::string Drain() {
    std::string got;
    char buffer[8192];
    for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
    return got;
  }
  void CloseReader() {
    close(fds_[0]);
    fds_[0] = -1;
  }
  int fds_[2] = {-1, -1};
};

std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t at = 0; at < size; ++at)
    bytes[at] = static_cast<std::uint8_t>(at * 7 + at / 251);
  return bytes;
}

std::string Text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The bytes this process has taken from the heap and not given back.
std::size_t HeapInUse() {
#ifdef GRIVELHOLM_TEST_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

TEST_F(StdoutPumpOnAPipe, BytesArriveAsTheyWerePutWithoutAWait) {
  StdoutPump pump(fds_[1]);
  int waits = 0;
  const auto wait = [&] { return ++waits, true; };
  pump.Put(Pattern(100), wait);
  pump.Put(Pattern(3000), wait);
  EXPECT_TRUE(pump.Waiting());  // nothing is written before it is sent
  pump.Send();
  EXPECT_FALSE(pump.Waiting());
  EXPECT_EQ(Drain(), Text(Pattern(100)) + Text(Pattern(3000)));
  EXPECT_EQ(waits, 0);
}

// More than the pump holds: it waits for the reader, as DOS waited for a slow device, and
// not one byte is lost or reordered.
TEST_F(StdoutPumpOnAPipe, AFullPipeIsWaitedForAndLosesNothing) {
  StdoutPump pump(fds_[1]);
  const std::vector<std::uint8_t> bytes = Pattern(3 * STDOUT_BUFFER_LIMIT + 123);
  std::string got;
  int waits = 0;
  pump.Put(bytes, [&] {
    ++waits;
    got += Drain();  // the reader takes what came, as the program waits
    return true;
  });
  while (pump.Waiting()) {
    pump.Send();
    got += Drain();
  }
  EXPECT_GT(waits, 0);
  EXPECT_EQ(got, Text(bytes));
}

// A reader slower than the program but never quite behind: the pump always holds something,
// so it never empties. However much passes through it, what it keeps in memory stays near
// its limit, and every byte arrives in order.
TEST_F(StdoutPumpOnAPipe, ASlowReaderNeverMakesThePumpKeepMoreThanItsLimit) {
  StdoutPump pump(fds_[1]);
  const std::vector<std::uint8_t> chunk = Pattern(1000);
  constexpr std::size_t THROUGH = 16 * 1024 * 1024;
  std::size_t taken = 0;
  bool inOrder = true;
  // The reader takes a little each time the program waits; nothing it reads is kept.
  const auto slowReader = [&] {
    char buffer[512];
    const ssize_t n = ::read(fds_[0], buffer, sizeof buffer);
    for (ssize_t at = 0; at < n; ++at, ++taken) {
      inOrder = inOrder && static_cast<std::uint8_t>(buffer[at]) == chunk[taken % chunk.size()];
    }
    return true;
  };
  const std::size_t before = HeapInUse();
  std::size_t most = before;
  for (std::size_t put = 0; put < THROUGH; put += chunk.size()) {
    pump.Put(chunk, slowReader);
    most = std::max(most, HeapInUse());
  }
  EXPECT_TRUE(pump.Waiting());
  EXPECT_GT(taken, THROUGH - 2 * STDOUT_BUFFER_LIMIT);
  EXPECT_TRUE(inOrder);
  EXPECT_LT(most - before, 8 * STDOUT_BUFFER_LIMIT);
}

// An end that waits for no one: what the pump can't hold is dropped, and Put returns.
TEST_F(StdoutPumpOnAPipe, AnEndThatWontWaitDropsWhatDoesNotFit) {
  StdoutPump pump(fds_[1]);
  pump.Put(Pattern(2 * STDOUT_BUFFER_LIMIT), [] { return false; });
  std::string got;
  while (pump.Waiting()) {
    pump.Send();
    got += Drain();
  }
  EXPECT_LE(got.size(), STDOUT_BUFFER_LIMIT + 4096);
  EXPECT_GE(got.size(), STDOUT_BUFFER_LIMIT);
  EXPECT_EQ(got, Text(Pattern(2 * STDOUT_BUFFER_LIMIT)).substr(0, got.size()));
}

TEST_F(StdoutPumpOnAPipe, AReaderThatHasGoneTakesTheRestAway) {
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);
  StdoutPump pump(fds_[1]);
  CloseReader();
  int waits = 0;
  const auto wait = [&] { return ++waits, true; };
  pump.Put(Pattern(10), wait);
  pump.Send();
  EXPECT_FALSE(pump.Waiting());
  pump.Put(Pattern(3 * STDOUT_BUFFER_LIMIT), wait);
  EXPECT_FALSE(pump.Waiting());
  EXPECT_EQ(waits, 0);
  sigaction(SIGPIPE, &before, nullptr);
}

// At the end the program waits for a reader that takes nothing, until the person at the
// terminal presses Ctrl+C (or a signal asks for the end): then it ends at once. Each case
// runs in a child, which tells how its wait ended; an alarm ends a wait that nothing else
// would.
TEST_F(StdoutPumpOnAPipe, CtrlCOrAnEndSignalEndsTheLastWaitForAReaderThatTakesNothing) {
  struct Case {
    const char* what;
    int signal;
    bool fromOutside;  // sent by another process once the reader has seen the first bytes
  };
  const Case cases[] = {
      {"Ctrl+C before the wait", SIGINT, false},
      {"Ctrl+C during the wait", SIGINT, true},
      {"a hang-up during the wait", SIGHUP, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fcntl(fds_[0], F_SETFL, 0);  // the parent's one read below waits for the first bytes
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds_[0]);
      SignalWatch signals;
      StdoutPump pump(fds_[1]);
      pump.Put(Pattern(4 * 4096), [] { return true; });
      alarm(10);  // SIGALRM too asks for the end: it stands for a wait that Ctrl+C didn't end
      if (!c.fromOutside) raise(c.signal);
      pump.Finish(true, signals);
      _exit(SignalWatch::TerminationSignal() == SIGALRM ? 1 : pump.Waiting() ? 0 : 2);
    }
    char first = 0;
    ASSERT_EQ(::read(fds_[0], &first, 1), 1);
    if (c.fromOutside) kill(child, c.signal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: only the alarm ended the wait; 2: the reader took all";
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    Drain();  // what this child left, so that the next child's first bytes are its own
  }
}

}  // namespace
}  // namespace grivelholm::platform::host
