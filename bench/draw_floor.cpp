// The floor of the redraw benchmark: a resident program that, for every key, reads one file
// from disk and writes its bytes to the terminal in one go. Given the very bytes the program
// sent for a redraw, it costs what moving those bytes costs and nothing else. Raw mode, as
// the program's; Ctrl+D ends it.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

bool WriteAll(const char* bytes, size_t size) {
  for (size_t done = 0; done < size;) {
    const ssize_t w = write(STDOUT_FILENO, bytes + done, size - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

// The whole file, read as the program reads a screen file: open, one read, close.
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
  if (argc != 2) return 2;
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return 2;
  termios raw = saved;
  cfmakeraw(&raw);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return 2;
  static const char READY[] = "\x1b[H\x1b[2J";
  if (!WriteAll(READY, sizeof READY - 1)) return 2;

  std::vector<char> bytes;
  char keys[256];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bool end = false;
    for (ssize_t i = 0; i < n && !end; ++i) {
      end = keys[i] == '\x04';
      if (end) break;
      if (!ReadWhole(argv[1], bytes) || !WriteAll(bytes.data(), bytes.size())) return 1;
    }
    if (end) break;
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return 0;
}
