// The least a terminal program can do for a keystroke: raw mode, read the byte, write it
// back. The latency benchmark measures the program against this. Ctrl+D ends it.
#include <termios.h>
#include <unistd.h>

#include <cerrno>

int main() {
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return 2;
  termios raw = saved;
  cfmakeraw(&raw);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return 2;
  // Tells the driver that raw mode is in effect, so no key is echoed twice by the tty.
  static const char READY[] = "\x1b[H\x1b[2J";
  if (write(STDOUT_FILENO, READY, sizeof READY - 1) < 0) return 2;

  char buffer[256];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bool end = false;
    ssize_t keep = 0;
    while (keep < n && !(end = buffer[keep] == '\x04')) ++keep;
    for (ssize_t done = 0; done < keep;) {
      const ssize_t w = write(STDOUT_FILENO, buffer + done, static_cast<size_t>(keep - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return 1;
      done += w;
    }
    if (end) break;
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return 0;
}
