// The floor of start-up: a bare ncurses program that starts its screen and ends it again,
// then writes one byte and waits for a key, so that its CPU can be read once the byte has
// come. The start-up benchmark holds the program's CPU to its first report row against it.
#include <curses.h>
#include <unistd.h>

int main() {
  if (initscr() == nullptr) return 2;
  endwin();
  const char mark = '\x01';
  if (write(STDOUT_FILENO, &mark, 1) != 1) return 1;
  char key = 0;
  return read(STDIN_FILENO, &key, 1) >= 0 ? 0 : 1;
}
