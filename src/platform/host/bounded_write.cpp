#include "platform/host/bounded_write.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/host/monotonic_clock.h"

namespace grivelholm::platform::host {

namespace {

// What is left of the budget; spent only by waiting.
int g_budgetMs = BOUNDED_WRITE_BUDGET_MS;

// One wait for room on `fd`, charged to the budget; false once it is spent.
bool AwaitRoom(int fd) {
  if (g_budgetMs <= 0) return false;
  const std::uint64_t before = MonotonicMs();
  pollfd room{fd, POLLOUT, 0};
  const int ready = poll(&room, 1, g_budgetMs);
  g_budgetMs -= std::max(1, static_cast<int>(MonotonicMs() - before));
  return ready > 0 && (room.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

// All of `bytes`, as far as `fd` takes them. A regular file never says "full"; through a
// descriptor that never blocks, a full one is waited for while the budget lasts.
std::size_t WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!AwaitRoom(fd)) break;
    } else {
      break;
    }
  }
  return done;
}

// Where no open file of our own can be had: a socket takes a write that does not wait, and
// anything else only what poll has said it has room for, PIPE_BUF bytes at a time.
std::size_t WriteAfterPoll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    pollfd room{fd, POLLOUT, 0};
    const int ready = poll(&room, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      if (!AwaitRoom(fd)) break;
      continue;
    }
    if (ready < 0 || (room.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
    const std::size_t count = std::min<std::size_t>(bytes.size() - done, PIPE_BUF);
    ssize_t written = send(fd, bytes.data() + done, count, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (written < 0 && errno == ENOTSOCK) written = write(fd, bytes.data() + done, count);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      continue;
    } else {
      break;
    }
  }
  return done;
}

}  // namespace

std::size_t BoundedWrite(int fd, std::string_view bytes) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return 0;
  if (S_ISREG(status.st_mode)) return WriteAll(fd, bytes);
  // A terminal, pipe or FIFO opened afresh is the same device with flags of our own.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const int own = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own < 0) return WriteAfterPoll(fd, bytes);
  const std::size_t done = WriteAll(own, bytes);
  close(own);
  return done;
}

}  // namespace grivelholm::platform::host
