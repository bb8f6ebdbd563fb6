#include "platform/host/stdout_pump.h"

#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace grivelholm::platform::host {

namespace {

// The most one write may hand standard output once poll has said it is writable, so that
// the write can't block: a pipe with room takes PIPE_BUF bytes whole. A file always has room.
std::size_t WriteLimit(int fd) {
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) return SIZE_MAX;
  return PIPE_BUF;
}

}  // namespace

StdoutPump::StdoutPump(int fd) : fd_(fd), writeLimit_(WriteLimit(fd)) {}

void StdoutPump::Send() {
  while (Waiting()) {
    // Poll first: a write to a full pipe would block until its reader reads, and setting
    // O_NONBLOCK would change the open file the shell shares with us.
    pollfd out{fd_, POLLOUT, 0};
    int ready = poll(&out, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t written = -1;
    if ((out.revents & POLLNVAL) == 0) {
      std::size_t count = std::min(Pending(), writeLimit_);
      written = write(fd_, buffer_.data() + sent_, count);
    }
    if (written > 0) {
      sent_ += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      break;  // someone else set O_NONBLOCK, or another writer took the room
    } else {
      // The reader has gone (EPIPE) or the output failed: the console channel can't fail
      // once open, so what it can no longer take is dropped and the program goes on.
      broken_ = true;
    }
  }
  if (!Waiting() || sent_ >= STDOUT_BUFFER_LIMIT) {
    buffer_.erase(0, broken_ ? buffer_.size() : sent_);
    sent_ = 0;
  }
}

void StdoutPump::Put(std::span<const std::uint8_t> bytes, const WaitOnce& wait) {
  if (broken_) return;
  while (!bytes.empty()) {
    if (Pending() >= STDOUT_BUFFER_LIMIT) {
      for (;;) {
        Send();
        if (!Waiting() || Pending() < STDOUT_BUFFER_LIMIT || !wait()) break;
      }
    }
    // Still full: an end has been asked for that won't wait for standard output, so bytes
    // that do not fit could never be delivered.
    if (broken_ || Pending() >= STDOUT_BUFFER_LIMIT) return;
    const std::size_t room = std::min(bytes.size(), STDOUT_BUFFER_LIMIT - Pending());
    buffer_.append(reinterpret_cast<const char*>(bytes.data()), room);
    bytes = bytes.subspan(room);
  }
}

void StdoutPump::Finish(bool wait, SignalWatch& signals) {
  for (;;) {
    Send();
    if (!Waiting() || !wait) return;
    pollfd fds[2] = {{signals.WakeFd(), POLLIN, 0}, {fd_, POLLOUT, 0}};
    int ready = poll(fds, 2, -1);
    if (ready > 0 && fds[0].revents != 0) {
      SignalWatch::Arrived arrived = signals.Take(true);
      if (arrived.interrupt || SignalWatch::TerminationSignal() != 0) wait = false;
      // The terminal is the user's again: Ctrl+Z stops the program as it would any other.
      if (arrived.stop) signals.StopNow();
    }
  }
}

}  // namespace grivelholm::platform::host
