/*
 * Runs a program on a pseudo-terminal with a libvterm emulator at the other end, so that a test
 * can type, send signals and read back text, colours and terminal modes. The constructor prepares
 * the emulator, the pty and the child; after that nothing moves on its own, and output is read
 * only inside calls the test makes. Bytes go from ReadAvailable through Feed to the emulator, and
 * the screen queries look at what has arrived there. The end of the output (eof_) and the exit
 * status (status_) come separately and in either order, so the waits follow both.
 * RunWithoutTerminal does a simpler run, with pipes and no controlling terminal.
 */
#include "terminal/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/cp437.h"

namespace grivelholm::terminal {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

// Reads errno itself, so nothing that may change it belongs between the failing call and this one.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The VGA text palette; index = PC colour number.
constexpr std::array<Rgb, 16> VGA_PALETTE{{{0, 0, 0},
                                           {0, 0, 170},
                                           {0, 170, 0},
                                           {0, 170, 170},
                                           {170, 0, 0},
                                           {170, 0, 170},
                                           {170, 85, 0},
                                           {170, 170, 170},
                                           {85, 85, 85},
                                           {85, 85, 255},
                                           {85, 255, 85},
                                           {85, 255, 255},
                                           {255, 85, 85},
                                           {255, 85, 255},
                                           {255, 255, 85},
                                           {255, 255, 255}}};

// ANSI colour index i (black red green yellow blue magenta cyan white) is PC colour
// ANSI_TO_PC[i]; the bright half follows the same order.
constexpr std::array<int, 8> ANSI_TO_PC{0, 4, 2, 6, 1, 5, 3, 7};

// An exit with 143 arrives as raw 0x8F00 and gives code 143; death by an uncaught SIGTERM arrives
// as 15 and gives signal 15. Tests that expect 143 therefore fail if the signal itself killed the
// program.
ExitStatus Decode(int raw) {
  ExitStatus s;
  if (WIFEXITED(raw)) {
    s.exited = true;
    s.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    s.signaled = true;
    s.signal = WTERMSIG(raw);
  }
  return s;
}

// The child side of a fork: only async-signal-safe calls until exec.
void ResetSignals() {
  sigset_t none;
  sigemptyset(&none);
  // A blocked mask and ignored signals survive exec, so without this the program would start with
  // whatever the test runner had set.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
  }
}

// The argument and environment arrays for execve, built before the fork because the child must not
// allocate memory. The pointers lead into the object's own strings, so it has to outlive the
// execve call and must not be copied.
struct ExecImage {
  std::vector<std::string> argvStorage;
  std::vector<std::string> envStorage;
  std::vector<char*> argv;
  std::vector<char*> envp;

  ExecImage(const std::string& program, const std::vector<std::string>& arguments,
            std::vector<std::string> environment)
      : envStorage(std::move(environment)) {
    argvStorage.push_back(program);
    argvStorage.insert(argvStorage.end(), arguments.begin(), arguments.end());
    // Pointers are taken only once all strings are stored: a growing vector moves its strings, and
    // a short string keeps its characters inside itself.
    for (auto& a : argvStorage) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envStorage) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
};

// What a freshly logged-in terminal would hand the program, and nothing of the test's own.
std::vector<std::string> MinimalEnvironment(const SessionOptions& o) {
  std::vector<std::string> env{"PATH=/usr/bin:/bin", "LANG=C.UTF-8",
                               "HOME=" + o.workingDirectory.string()};
  if (!o.sampleScreens) env.emplace_back("GRIVELHOLM_SCREENS=");
  // An empty `term` leaves TERM out altogether; it is not passed on as an empty value.
  if (!o.term.empty()) env.push_back("TERM=" + o.term);
  if (o.colorTerm) env.push_back("COLORTERM=" + *o.colorTerm);
  // The test's clock zone, so dates and times compare; sanitizer settings of the test run.
  for (const char* name : {"TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  }
  for (const auto& [name, value] : o.environment) {
    // The caller's setting replaces an earlier one of the same name, so that no name appears
    // twice. The "=" in the comparison keeps TERM from removing a TERMINFO entry.
    std::erase_if(env, [&name](const std::string& e) { return e.starts_with(name + "="); });
    env.push_back(name + "=" + value);
  }
  return env;
}

}  // namespace

std::string ProgramUnderTest() {
  // An installed program is tested in place of the one this build made when the setting
  // names it, so that the same tests check what a package installed.
  if (const char* installed = std::getenv("GRIVELHOLM_TEST_PROGRAM"); installed && *installed) {
    return installed;
  }
#ifdef GRIVELHOLM_BINARY
  return GRIVELHOLM_BINARY;
#else
  // With no path known, execve later fails on the empty one and the child ends with 127.
  return {};
#endif
}

// ---------------------------------------------------------------- colours and glyphs

Rgb PcColorRgb(int pcColor) {
  // The mask keeps the index within 0 to 15 (17 gives colour 1), so at() doesn't throw.
  return VGA_PALETTE.at(static_cast<std::size_t>(pcColor & 15));
}

// Picks the palette entry with the smallest squared distance. {160, 90, 10} is 100 + 25 + 100 =
// 225 away from brown {170, 85, 0}, so it gives 6. On a tie the lower number stays, as only a
// smaller distance replaces it.
int NearestPcColor(Rgb rgb) {
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < 16; ++i) {
    const Rgb& p = VGA_PALETTE[static_cast<std::size_t>(i)];
    const long dr = rgb.r - p.r, dg = rgb.g - p.g, db = rgb.b - p.b;
    const long d = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

std::optional<std::uint8_t> Cp437FromUnicode(char32_t glyph) {
  // A blank cell reads as the space, not as the NUL that draws the same.
  if (glyph == platform::Cp437ToUnicode(0x20)) return std::uint8_t{0x20};
  // Searches the table upwards, so the lowest byte wins if several draw the same glyph.
  for (int b = 0; b < 256; ++b) {
    if (platform::Cp437ToUnicode(static_cast<std::uint8_t>(b)) == glyph) {
      return static_cast<std::uint8_t>(b);
    }
  }
  return std::nullopt;
}

// One to four bytes by the size of the code point: U+2588, the full block, takes the third branch
// and becomes E2 96 88.
std::string Utf8(char32_t c) {
  std::string out;
  const auto u = static_cast<std::uint32_t>(c);
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
  return out;
}

// ---------------------------------------------------------------- exit status

std::string ExitStatus::Describe() const {
  if (exited) return "exit status " + std::to_string(code);
  if (signaled) return "killed by signal " + std::to_string(signal);
  return "no status";
}

// ---------------------------------------------------------------- the session

PtySession::PtySession(SessionOptions options)
    : rows_(options.rows),
      columns_(options.columns),
      answerQueries_(options.answerQueries),
      cp437Terminal_(options.cp437Terminal),
      vterm_(vterm_new(options.rows, options.columns), vterm_free) {
  if (options.program.empty()) options.program = ProgramUnderTest();
  if (options.workingDirectory.empty()) throw std::invalid_argument("no working directory");

  // --- the emulator: xterm-like, but with the VGA palette so colours read back exactly ---
  vterm_set_utf8(vterm_.get(), 1);
  // The emulator keeps `this` for its callbacks, so the session has to stay at one address for its
  // whole life.
  vterm_output_set_callback(vterm_.get(), &PtySession::OnOutput, this);
  screen_ = vterm_obtain_screen(vterm_.get());
  // libvterm keeps a pointer to this table and makes no copy, which is why it is a member and not
  // a local.
  callbacks_.settermprop = &PtySession::OnSetTermProp;
  vterm_screen_set_callbacks(screen_, &callbacks_, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  VTermState* state = vterm_obtain_state(vterm_.get());
  for (int i = 0; i < 16; ++i) {
    // Index 1 (red) gets PC colour 4; index 9 (bright red) gets 4 + 8 = 12.
    const Rgb& p = PcColorRgb(ANSI_TO_PC[static_cast<std::size_t>(i % 8)] + (i >= 8 ? 8 : 0));
    VTermColor c;
    vterm_color_rgb(&c, p.r, p.g, p.b);
    vterm_state_set_palette_color(state, i, &c);
  }
  // Light grey on black, so cells the program never coloured read back as 7 on 0.
  VTermColor defaultFg, defaultBg;
  vterm_color_rgb(&defaultFg, 170, 170, 170);
  vterm_color_rgb(&defaultBg, 0, 0, 0);
  vterm_state_set_default_colors(state, &defaultFg, &defaultBg);

  // --- the pseudo-terminal ---
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) Fail("posix_openpt");
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) Fail("grantpt/unlockpt");
  std::array<char, 128> slaveName{};
  if (ptsname_r(master_, slaveName.data(), slaveName.size()) != 0) Fail("ptsname_r");
  // The size is set before the fork, so the program finds it right at its first query.
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);
  if (ioctl(master_, TIOCSWINSZ, &size) != 0) Fail("TIOCSWINSZ");
  // O_NOCTTY keeps the slave from becoming the test process's own controlling terminal; the child
  // claims it later with TIOCSCTTY.
  const int slave = open(slaveName.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) Fail("open slave");
  if (options.addedInputModes != 0) {
    termios modes{};
    if (tcgetattr(slave, &modes) != 0) Fail("tcgetattr");
    modes.c_iflag |= options.addedInputModes;
    if (tcsetattr(slave, TCSANOW, &modes) != 0) Fail("tcsetattr");
  }
  // Taken after the added input modes, so that they count as the state the program must restore
  // and not as a change it made.
  if (tcgetattr(slave, &modesBefore_) != 0) Fail("tcgetattr");

  // -1 means the terminal. A file takes precedence over a descriptor when both are given.
  int outFd = -1;
  if (options.stdoutFile) {
    outFd = open(options.stdoutFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (outFd < 0) Fail("open " + options.stdoutFile->string());
  } else if (options.stdoutDescriptor) {
    // The copy is numbered 3 or higher, so the child's dup2 calls onto 0 to 2 can't overwrite it
    // before it is used. The caller's descriptor stays its own.
    outFd = fcntl(*options.stdoutDescriptor, F_DUPFD_CLOEXEC, 3);
    if (outFd < 0) Fail("dup of the standard output descriptor");
  }
  int errFd = -1;
  if (options.stderrDescriptor) {
    errFd = fcntl(*options.stderrDescriptor, F_DUPFD_CLOEXEC, 3);
    if (errFd < 0) Fail("dup of the standard error descriptor");
  }
  const bool closeStandard = options.closeStandardDescriptors;
  const bool closeOutput = options.closeStandardOutput;
  const int inherited = options.inheritedDescriptors;
  const testing::SyscallFaults faults(options.syscallFaults);

  // All that needs memory is made ready before the fork; the child then uses only plain calls on
  // finished data.
  ExecImage image(options.program, options.arguments, MinimalEnvironment(options));
  const std::string directory = options.workingDirectory.string();

  pid_ = fork();
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0) {
    // From here to exec, status 126 means that a step of the set-up failed and 127 that execve
    // did. _exit skips the exit handlers and buffered streams copied from the test, which would
    // otherwise run or be written twice.
    ResetSignals();
    // A new session whose controlling terminal is the pty, as a login shell would give.
    if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(126);
    if (closeStandard) {
      // The slave (above 2) stays open across exec: without any holder of it until the
      // program opens /dev/tty, the master would read as closed.
      close(0);
      close(1);
      close(2);
      if (fcntl(slave, F_SETFD, 0) != 0) _exit(126);
    } else if (dup2(slave, 0) < 0 || dup2(outFd >= 0 ? outFd : slave, 1) < 0 ||
               dup2(errFd >= 0 ? errFd : slave, 2) < 0) {
      _exit(126);
    }
    // What the test's own caller left open (a lock held by flock, a job runner's pipes) is
    // not the program's: with a tight descriptor limit it would take the loader's place.
    if (closeStandard) {
      // Closes everything above 2 except the slave: with the slave at 7 that is 3 to 6 and 8
      // upwards. With the slave at 3 the first range would run backwards, so it is left out.
      if (slave > 3) close_range(3, static_cast<unsigned>(slave) - 1, 0);
      close_range(static_cast<unsigned>(slave) + 1, ~0U, 0);
    } else {
      // The slave and the redirection copies may go as well: dup2 has put them on 0 to 2, and
      // those duplicates stay open across exec.
      close_range(3, ~0U, 0);
    }
    // Above 2 (the standard ones are open by now), before fd 1 may be closed.
    for (int i = 0; i < inherited; ++i) {
      // open takes the lowest free number and no close-on-exec flag is set, so with two of these
      // the program starts with 3 and 4 already in use.
      if (open("/dev/null", O_RDONLY) < 0) _exit(126);
    }
    if (closeOutput) close(1);
    if (chdir(directory.c_str()) != 0) _exit(126);
    // Limits come after the opens above, which a low descriptor limit would make fail. Soft and
    // hard limit are equal, so an unprivileged program can't raise its own again.
    for (const ResourceLimit& l : options.limits) {
      const rlimit limit{l.value, l.value};
      if (setrlimit(l.resource, &limit) != 0) _exit(126);
    }
    // Planted last, so that the child's set-up calls above run before any fault is in place.
    if (!faults.Plant()) _exit(126);
    // Returns only on failure. The path is used as it stands, without a search through PATH.
    execve(image.argv[0], image.argv.data(), image.envp.data());
    _exit(127);
  }
  // Only the child holds the slave now, so reading the master ends once the child is gone.
  close(slave);
  if (outFd >= 0) close(outFd);
  if (errFd >= 0) close(errFd);
  // ReadAvailable reads until EAGAIN, and WriteAll must be able to turn to reading when the
  // program's input is full; a blocking master would stall both.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtySession::~PtySession() {
  // A set status_ means that the child has been reaped and its number may belong to another
  // process. Otherwise SIGKILL, which can't be caught, makes sure that waitpid returns.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    int raw = 0;
    waitpid(pid_, &raw, 0);
  }
  if (master_ >= 0) close(master_);
}

int PtySession::OnSetTermProp(VTermProp prop, VTermValue* value, void* user) {
  auto* self = static_cast<PtySession*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = value->boolean != 0;
  if (prop == VTERM_PROP_TITLE && value->string != nullptr) self->title_ = value->string;
  // 1 tells libvterm that the property was handled; properties other than these two are accepted
  // and ignored.
  return 1;
}

void PtySession::OnOutput(const char* bytes, size_t length, void* user) {
  auto* self = static_cast<PtySession*>(user);
  // After CloseMaster the bytes are dropped, since WriteAll would throw from inside a libvterm
  // call.
  if (self->master_ < 0) return;
  // Key presses always go out; device reports only when the test wants a replying terminal.
  if (!self->keying_) {
    // Replies are recorded even when they are not sent, so a test can see what the program asked
    // for.
    self->replies_.append(bytes, length);
    if (!self->answerQueries_) return;
  }
  self->WriteAll(std::string_view(bytes, length));
}

// Writes everything, in as many pieces as the kernel takes. While the program's input is full it
// reads the output, because a program stuck in a write of its own would never get round to
// reading.
void PtySession::WriteAll(std::string_view bytes) {
  if (master_ < 0) throw std::logic_error("the terminal is closed");
  const auto deadline = Clock::now() + DEFAULT_DEADLINE;
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) Fail("write to the terminal");
    // Looked at only when a write made no progress, so a long text that keeps moving isn't cut
    // off.
    if (Clock::now() > deadline) throw std::runtime_error("the program reads no input");
    // The program is not reading; take its output meanwhile so neither side blocks.
    ReadAvailable(milliseconds(20));
  }
}

void PtySession::Send(std::string_view bytes) {
  WriteAll(bytes);
}

// The emulator turns the key into bytes according to the modes the program has set: the up arrow
// is ESC [ A, or ESC O A with application cursor keys on. They come back through OnOutput during
// the call, where keying_ marks them as typed and not as a reply.
void PtySession::PressKey(VTermKey key, VTermModifier modifiers) {
  keying_ = true;
  vterm_keyboard_key(vterm_.get(), key, modifiers);
  keying_ = false;
}

void PtySession::Resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  // The emulator changes size first, so whatever the program redraws afterwards lands on a screen
  // of the new size.
  vterm_set_size(vterm_.get(), rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // When the size really differs, the kernel sends SIGWINCH to the terminal's foreground process
  // group.
  if (master_ >= 0 && ioctl(master_, TIOCSWINSZ, &size) != 0) Fail("TIOCSWINSZ");
}

void PtySession::Signal(int signalNumber) {
  // Once reaped, the process number may have been reused, so nothing is sent.
  if (pid_ > 0 && !status_) kill(pid_, signalNumber);
}

// Closing the master hangs up the terminal, as when its window is closed, and the kernel sends
// SIGHUP to the session leader. No output can be read after it and ReapNoHang can't fetch the
// final modes, so eof_ is set and the waits look only for the exit status.
void PtySession::CloseMaster() {
  if (master_ >= 0) close(master_);
  master_ = -1;
  eof_ = true;
}

void PtySession::Feed(const char* bytes, size_t length) {
  // Raw() gives the bytes as the program sent them, before any conversion to UTF-8.
  raw_.append(bytes, length);
  if (cp437Terminal_) {
    std::string shown;
    for (size_t i = 0; i < length; ++i) {
      const auto b = static_cast<std::uint8_t>(bytes[i]);
      // Bytes below 0x80 pass unchanged, so escape sequences keep working; 0xDB becomes the three
      // UTF-8 bytes of the full block.
      shown += b >= 0x80 ? platform::Cp437ToUtf8(b) : std::string(1, bytes[i]);
    }
    ShowWholeCharacters(shown);
  } else {
    ShowWholeCharacters(std::string_view(bytes, length));
  }
}

// libvterm (0.1.4, Debian 12's) can lose a character whose UTF-8 bytes come in two writes,
// as one read of the pty may end inside it; a real terminal keeps it. So the emulator is
// given whole characters only, and the start of one is held until its rest has come.
void PtySession::ShowWholeCharacters(std::string_view bytes) {
  std::string whole = std::move(heldCharacter_);
  whole.append(bytes);
  // When a read ends with "A", E2, 96, the last two bytes are held and "A" is shown. The next read
  // brings 88, it is joined to them, and the complete E2 96 88 goes to the emulator.
  heldCharacter_ = whole.substr(whole.size() - IncompleteCharacterAtEnd(whole));
  whole.resize(whole.size() - heldCharacter_.size());
  vterm_input_write(vterm_.get(), whole.data(), whole.size());
  vterm_screen_flush_damage(screen_);
}

std::size_t PtySession::IncompleteCharacterAtEnd(std::string_view bytes) {
  // A character is at most four bytes: its lead is one of the last three, or it is whole.
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto b = static_cast<std::uint8_t>(bytes[bytes.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: the lead is further back
    // The lead byte tells the length: for a text ending in E2 96 the lead is found at back = 2
    // with length 3, so two bytes are incomplete. With E2 96 88 it is at back = 3 and nothing is
    // held.
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  // No lead among the last three bytes: the text is empty, it ends in a whole four-byte character,
  // or it has stray continuation bytes, for which waiting would bring nothing.
  return 0;
}

void PtySession::ShowHeldBytes() {
  if (heldCharacter_.empty()) return;
  const std::string held = std::move(heldCharacter_);
  // A moved-from string has no guaranteed content, so it is emptied explicitly.
  heldCharacter_.clear();
  vterm_input_write(vterm_.get(), held.data(), held.size());
  vterm_screen_flush_damage(screen_);
}

// Writes to the emulator alone: raw_ stays a record of the program's own output. Held bytes go
// first, to keep the order in which they came.
void PtySession::FeedTerminal(std::string_view bytes) {
  ShowHeldBytes();
  vterm_input_write(vterm_.get(), bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

void PtySession::ReadAvailable(milliseconds timeout) {
  if (eof_ || master_ < 0) return;
  pollfd p{master_, POLLIN, 0};
  // The timeout covers only the wait for the first bytes; the loop below takes what is there
  // without waiting. A hang-up is reported by poll without being asked for, so the program's end
  // wakes it too.
  const int ready = poll(&p, 1, static_cast<int>(timeout.count()));
  if (ready <= 0) {
    // Nothing more came: what is held is no start of a character the program will finish.
    ShowHeldBytes();
    return;
  }
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t n = read(master_, buffer.data(), buffer.size());
    if (n > 0) {
      Feed(buffer.data(), static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Held bytes stay held here, as the rest of the character may come with the next read.
    if (n < 0 && errno == EAGAIN) return;
    // EIO (or 0): every holder of the slave side has gone, and the kernel has handed over
    // everything they wrote.
    eof_ = true;
    ShowHeldBytes();
    return;
  }
}

// Collects the exit status if the program has ended, and returns whether it is known. The child
// can be reaped only once, so later calls answer from status_.
bool PtySession::ReapNoHang() {
  if (status_) return true;
  int raw = 0;
  const pid_t r = wait4(pid_, &raw, WNOHANG, &usage_);
  if (r != pid_) return false;
  status_ = Decode(raw);
  termios after{};
  // The master still answers for the terminal after the program has gone, which shows the modes it
  // left behind.
  if (master_ >= 0 && tcgetattr(master_, &after) == 0) modesAfter_ = after;
  return true;
}

bool PtySession::Pump(milliseconds timeout) {
  ReadAvailable(timeout);
  ReapNoHang();
  // False means that no more output will come; the exit status may still be outstanding.
  return !eof_;
}

::testing::AssertionResult PtySession::WaitUntil(
    const std::function<bool(const PtySession&)>& condition, std::string_view what,
    milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    if (condition(*this)) return ::testing::AssertionSuccess();
    // Nothing will change once the program has gone and its output is read.
    if (eof_ && ReapNoHang()) break;
    if (Clock::now() > end) break;
    // After the end of output Pump returns at once, so without the sleep this loop would spin
    // until the status arrives.
    if (eof_) {
      std::this_thread::sleep_for(milliseconds(10));
      ReapNoHang();
    } else {
      // Pump returns as soon as output comes, so the condition is tried again after each batch and
      // 50 ms limits only an idle wait.
      Pump(milliseconds(50));
    }
  }
  // The status may have arrived since the last check, and the condition may depend on it, so it is
  // asked once more.
  if (condition(*this)) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  failure << "never saw " << what << " ("
          << (status_ ? status_->Describe() : std::string("still running")) << ")\n"
          << Dump();
  return failure;
}

::testing::AssertionResult PtySession::WaitForText(int row, std::string_view utf8,
                                                   milliseconds deadline) {
  const std::string text(utf8);
  return WaitUntil(
      [row, text](const PtySession& s) { return s.RowText(row).find(text) != std::string::npos; },
      "\"" + text + "\" on row " + std::to_string(row), deadline);
}

::testing::AssertionResult PtySession::WaitForScreenText(std::string_view utf8,
                                                         milliseconds deadline) {
  const std::string text(utf8);
  return WaitUntil([text](const PtySession& s) { return s.ScreenContains(text); },
                   "\"" + text + "\" on the screen", deadline);
}

::testing::AssertionResult PtySession::WaitForExit(milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  // Needs both: the status alone could leave the last output unread, and the end of output alone
  // gives no status.
  while (!(status_ && eof_)) {
    if (Clock::now() > end) {
      const bool hung = !status_;
      if (hung) {
        kill(pid_, SIGKILL);
        int raw = 0;
        wait4(pid_, &raw, 0, &usage_);
        // The status is now signal 9, and modesAfter_ stays unset, because ReapNoHang returns
        // early once a status is known.
        status_ = Decode(raw);
      }
      if (hung) {
        return ::testing::AssertionFailure() << "the program did not end; killed it\n" << Dump();
      }
      // Ended, but something still holds the terminal open; what was read is what there is.
      return ::testing::AssertionSuccess();
    }
    if (eof_) {
      std::this_thread::sleep_for(milliseconds(10));
      ReapNoHang();
    } else {
      Pump(milliseconds(50));
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult PtySession::WaitForExitUnread(milliseconds deadline) {
  // Deliberately leaves the output in the pty until the program has ended, to show that it can end
  // even when nobody reads. WaitForExit then reads what is left, with a full deadline of its own.
  const auto end = Clock::now() + deadline;
  while (!ReapNoHang()) {
    if (Clock::now() > end) {
      kill(pid_, SIGKILL);
      int raw = 0;
      wait4(pid_, &raw, 0, &usage_);
      status_ = Decode(raw);
      return ::testing::AssertionFailure()
             << "the program did not end while its output went unread; killed it";
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  return WaitForExit(deadline);
}

// Counts what the kernel holds for the master without taking it. A closed terminal or a failed
// query also gives 0.
std::size_t PtySession::Unread() const {
  int waiting = 0;
  if (master_ < 0 || ioctl(master_, FIONREAD, &waiting) != 0) return 0;
  return static_cast<std::size_t>(waiting);
}

ScreenCell PtySession::CellAt(int row, int column) const {
  VTermScreenCell cell{};
  // Rows and columns count from 1 here and from 0 in libvterm, so (1, 1) becomes {0, 0}.
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  ScreenCell out;
  // An unwritten cell holds 0 and reads as a space. Only the first code point counts, so combining
  // marks are left out.
  out.glyph = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
  VTermColor fg = cell.fg, bg = cell.bg;
  // xterm draws bold colours 0-7 bright while they are bold, whichever came first; the
  // emulator's own option would keep the bright colour after bold is switched off.
  if (cell.attrs.bold && VTERM_COLOR_IS_INDEXED(&fg) && !VTERM_COLOR_IS_DEFAULT_FG(&fg) &&
      fg.indexed.idx < 8) {
    // Bold red, index 1, becomes 9 and so PC colour 12. The default foreground is left alone and
    // stays light grey.
    fg.indexed.idx = static_cast<std::uint8_t>(fg.indexed.idx + 8);
  }
  vterm_screen_convert_color_to_rgb(screen_, &fg);
  vterm_screen_convert_color_to_rgb(screen_, &bg);
  out.fgRgb = {fg.rgb.red, fg.rgb.green, fg.rgb.blue};
  out.bgRgb = {bg.rgb.red, bg.rgb.green, bg.rgb.blue};
  // Palette colours match exactly, since the emulator was given the same values; any other colour
  // gets its nearest number, while fgRgb and bgRgb keep the exact one.
  out.fg = NearestPcColor(out.fgRgb);
  out.bg = NearestPcColor(out.bgRgb);
  out.bold = cell.attrs.bold != 0;
  out.blink = cell.attrs.blink != 0;
  // The two colours are not swapped for reverse video: they are given as set, with the flag beside
  // them.
  out.reverse = cell.attrs.reverse != 0;
  return out;
}

std::string PtySession::RowText(int row) const {
  std::string out;
  // The length in bytes up to the last glyph that isn't a space. A row with "AB" and 78 blanks
  // grows to 80 bytes and is cut back to 2.
  std::size_t kept = 0;
  for (int c = 1; c <= columns_; ++c) {
    const char32_t g = CellAt(row, c).glyph;
    out += Utf8(g);
    if (g != U' ') kept = out.size();
  }
  out.resize(kept);
  return out;
}

// Unlike RowText it keeps trailing blanks. `count` is in cells, not bytes, and the text stops at
// the right edge.
std::string PtySession::TextAt(int row, int column, int count) const {
  std::string out;
  for (int c = column; c < column + count && c <= columns_; ++c) out += Utf8(CellAt(row, c).glyph);
  return out;
}

std::string PtySession::RowCp437(int row) const {
  std::string out;
  std::size_t kept = 0;
  for (int c = 1; c <= columns_; ++c) {
    const char32_t g = CellAt(row, c).glyph;
    // One byte for each cell, so position i in the result is column i + 1; a glyph outside CP437
    // becomes '?'.
    out += static_cast<char>(Cp437FromUnicode(g).value_or('?'));
    if (g != U' ') kept = out.size();
  }
  out.resize(kept);
  return out;
}

// Looks at one row at a time with its trailing blanks removed, so a text that wraps onto the next
// row isn't found.
bool PtySession::ScreenContains(std::string_view utf8) const {
  for (int r = 1; r <= rows_; ++r) {
    if (RowText(r).find(utf8) != std::string::npos) return true;
  }
  return false;
}

std::string PtySession::Dump() const {
  std::ostringstream s;
  const CursorPos cursor = Cursor();
  s << "screen " << rows_ << "x" << columns_ << ", cursor at " << cursor.row << "," << cursor.column
    << (cursorVisible_ ? " (shown)" : " (hidden)") << ", " << raw_.size() << " bytes received\n";
  for (int r = 1; r <= rows_; ++r) {
    char label[16];
    std::snprintf(label, sizeof label, "%2d|", r);
    s << label << RowText(r) << "\n";
  }
  return s.str();
}

CursorPos PtySession::Cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_.get()), &pos);
  return {pos.row + 1, pos.col + 1};
}

// User and system time together. wait4 fills usage_ when the program is reaped, so the figure is
// meaningful only after its end.
std::chrono::microseconds PtySession::CpuTime() const {
  const auto tv = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  return tv(usage_.ru_utime) + tv(usage_.ru_stime);
}

// ---------------------------------------------------------------- without a terminal

DetachedRun RunWithoutTerminal(const std::string& program, const fs::path& directory,
                               const std::vector<std::string>& arguments, milliseconds deadline) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) Fail("pipe2");
  SessionOptions o;
  o.workingDirectory = directory;
  ExecImage image(program.empty() ? ProgramUnderTest() : program, arguments, MinimalEnvironment(o));
  const std::string dir = directory.string();
  const pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    ResetSignals();
    setsid();  // no controlling terminal: /dev/tty cannot be opened
    const int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(126);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(image.argv[0], image.argv.data(), image.envp.data());
    _exit(127);
  }
  // The test's own writing ends must go, or the reads below would never see the end of the output.
  close(out[1]);
  close(err[1]);
  DetachedRun run;
  const auto end = Clock::now() + deadline;
  std::array<pollfd, 2> fds{{{out[0], POLLIN, 0}, {err[0], POLLIN, 0}}};
  int open = 2;
  // Both pipes are served in one loop: a program that fills one while the test waits on the other
  // would otherwise block for good.
  while (open > 0 && Clock::now() < end) {
    if (poll(fds.data(), fds.size(), 50) <= 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      std::array<char, 4096> buffer;
      const ssize_t n = read(fds[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        (i == 0 ? run.out : run.err).append(buffer.data(), static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips negative descriptors, so a finished pipe stays in the array without waking
        // it.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int raw = 0;
  if (waitpid(pid, &raw, WNOHANG) != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, &raw, 0);
  }
  run.status = Decode(raw);
  return run;
}

// Asks through the master, which on Linux answers with the modes of the slave, so the running
// program isn't disturbed. Gives nullopt once the master is closed.
std::optional<termios> PtySession::Modes() const {
  termios now{};
  if (master_ < 0 || tcgetattr(master_, &now) != 0) return std::nullopt;
  return now;
}

::testing::AssertionResult SameModes(const termios& before, const termios& after) {
  // Collects each difference by name. With OPOST cleared from OPOST and ONLCR, the text says
  // "c_oflag 0x5 became 0x4; ", and an empty text means that the modes are the same.
  std::ostringstream diff;
  const auto field = [&diff](const char* name, tcflag_t b, tcflag_t a) {
    if (a != b) diff << name << " 0x" << std::hex << b << " became 0x" << a << std::dec << "; ";
  };
  field("c_iflag", before.c_iflag, after.c_iflag);
  field("c_oflag", before.c_oflag, after.c_oflag);
  field("c_cflag", before.c_cflag, after.c_cflag);
  field("c_lflag", before.c_lflag, after.c_lflag);
  for (std::size_t i = 0; i < NCCS; ++i) {
    if (before.c_cc[i] != after.c_cc[i]) {
      // The conversion to int prints control characters as numbers; sent as they are, they would
      // go into the message as raw bytes.
      diff << "c_cc[" << i << "] " << int{before.c_cc[i]} << " became " << int{after.c_cc[i]}
           << "; ";
    }
  }
  if (cfgetispeed(&before) != cfgetispeed(&after) || cfgetospeed(&before) != cfgetospeed(&after)) {
    diff << "speed changed; ";
  }
  if (diff.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << diff.str();
}

}  // namespace grivelholm::terminal
