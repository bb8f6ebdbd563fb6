// The stdout pump on a pipe: the bytes arrive as they were put, a full pipe makes the program
// wait rather than block, and a reader that has gone takes the rest away without a failure.
#include "platform/host/stdout_pump.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace grivelholm::platform::host
