// The host's reading of the terminal: what the descriptor holds, read without waiting and
// handed to the key decoder with the moment it came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/host/terminal_keys.h"

namespace grivelholm::platform::host {

struct KeyRead {
  std::size_t bytes = 0;  // taken from the terminal
  bool ended = false;     // end of file or an error: the terminal has gone
  bool drained = false;   // the terminal had nothing more to read at the end
};

// Reads what the terminal `fd` holds, at most `limit` bytes, without waiting, and decodes it
// into `events` as bytes that came at `nowNs`: the host's reading. What a limit leaves
// unread continues the same read when it is read with the same moment. `known` is how many bytes
// the caller has just found waiting, if it asked (it spares asking again).
KeyRead ReadKeys(int fd, KeyDecoder& decoder, std::size_t limit, std::uint64_t nowNs,
                 std::vector<KeyEvent>& events, int known = -1);

}  // namespace grivelholm::platform::host
