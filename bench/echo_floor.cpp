// The least a terminal program can do for a keystroke: raw mode, read the byte, write it
// back. The latency benchmark measures the program against this. Ctrl+D ends it.
#include <unistd.h>

#include <cerrno>

#include "floor.h"

int main() {
  termios saved{};
  if (!grivelholm::bench::EnterRawMode(saved)) return 2;

  char buffer[256];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bool end = false;
    ssize_t keep = 0;
    while (keep < n && !(end = buffer[keep] == '\x04')) ++keep;
    if (!grivelholm::bench::WriteAll(buffer, static_cast<size_t>(keep))) return 1;
    if (end) break;
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return 0;
}
