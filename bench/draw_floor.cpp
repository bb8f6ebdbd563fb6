// The floor of the redraw benchmark: a resident program that does for a key what a redraw
// cannot do without, reading the screen file anew from disk and writing the very bytes the
// program sent for it, and nothing else. Raw mode, as the program's.
//
//   draw_floor SCREEN_FILE BYTES_FILE
//   'l'     loads BYTES_FILE into memory (the bytes to send) and answers with ESC [ m
//   'k'     reads SCREEN_FILE whole, then writes the loaded bytes in one go
//   Ctrl+D  ends it
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "floor.h"

namespace {

using grivelholm::bench::WriteAll;

// The whole file, read as the program reads a screen file: open, its length, one read, close.
bool ReadWhole(const char* path, std::vector<char>& bytes) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const off_t size = lseek(fd, 0, SEEK_END);
  lseek(fd, 0, SEEK_SET);
  bytes.resize(size > 0 ? static_cast<size_t>(size) : 0);
  const ssize_t n = bytes.empty() ? 0 : read(fd, bytes.data(), bytes.size());
  close(fd);
  if (n < 0) return false;
  bytes.resize(static_cast<size_t>(n));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  termios saved{};
  if (!grivelholm::bench::EnterRawMode(saved)) return 2;
  static const char LOADED[] = "\x1b[m";

  std::vector<char> screen, bytes;
  char keys[256];
  for (bool end = false; !end;) {
    const ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && !end; ++i) {
      switch (keys[i]) {
        case '\x04':
          end = true;
          break;
        case 'l':
          if (!ReadWhole(argv[2], bytes) || !WriteAll(LOADED, sizeof LOADED - 1)) return 1;
          break;
        case 'k':
          if (!ReadWhole(argv[1], screen) || !WriteAll(bytes.data(), bytes.size())) return 1;
          break;
        default:
          break;
      }
    }
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return 0;
}
