#include "platform/host/key_read.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace grivelholm::platform::host {

KeyRead ReadKeys(int fd, KeyDecoder& decoder, std::size_t limit, std::uint64_t nowNs,
                 std::vector<KeyEvent>& events, int known) {
  KeyRead result;
  // A paste's worth: a read cut by the buffer's size is no longer one read of the decoder's.
  char buffer[4096];
  int waiting = known;
  for (;;) {
    if (waiting < 0 && ioctl(fd, FIONREAD, &waiting) != 0) waiting = 0;
    if (waiting <= 0) {
      result.drained = true;
      break;
    }
    if (result.bytes >= limit) break;
    // Never more than is waiting: the descriptor blocks, and a read must not.
    std::size_t want =
        std::min({sizeof buffer, limit - result.bytes, static_cast<std::size_t>(waiting)});
    ssize_t got = read(fd, buffer, want);
    // What was counted and is not read yet is still there; the terminal is asked again only
    // for what came after the count, and that is taken by the next poll as it would be had
    // it come a moment later.
    waiting = got > 0 && got <= waiting ? waiting - static_cast<int>(got) : -1;
    if (got > 0) {
      result.bytes += static_cast<std::size_t>(got);
      decoder.Feed(std::string_view(buffer, static_cast<std::size_t>(got)), nowNs, events);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else if (got < 0 && errno == EAGAIN) {
      break;
    } else {
      result.ended = true;
      break;
    }
  }
  return result;
}

}  // namespace grivelholm::platform::host
