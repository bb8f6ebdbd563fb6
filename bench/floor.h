// What the floors of the benchmarks share: the terminal in raw mode, as the program has it,
// and writes that send everything they are given.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace grivelholm::bench {

inline bool WriteAll(const char* bytes, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t w = write(STDOUT_FILENO, bytes + done, size - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

// Raw mode on standard input, the mode before it kept in `saved`; then the screen cleared,
// which tells the harness that raw mode is in effect, so that no key is echoed by the tty.
inline bool EnterRawMode(termios& saved) {
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return false;
  termios raw = saved;
  cfmakeraw(&raw);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
  static const char READY[] = "\x1b[H\x1b[2J";
  return WriteAll(READY, sizeof READY - 1);
}

}  // namespace grivelholm::bench
