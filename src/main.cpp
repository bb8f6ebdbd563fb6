// grivelholm-apply: builds the host machine, runs the program, returns its exit status. Once
// the terminal is restored, an end that needs explaining (an error, a signal, a screen file
// too large, a failed start-up check) is told in one line on standard error; every line
// written after the end goes out from here.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/install_paths.h"
#include "cli/options.h"
#include "cli/screens.h"
#include "dialogue/menu_loop.h"
#include "dialogue/screen_files.h"
#include "platform/exit_status.h"
#include "platform/host/bounded_write.h"
#include "platform/host/drop_file.h"
#include "platform/host/escaped_text.h"
#include "platform/host/host_machine.h"
#include "services/failure.h"
#include "services/system.h"

namespace {

using grivelholm::platform::ANSWER_UNWRITTEN_STATUS;
using grivelholm::platform::NO_TERMINAL_STATUS;
using grivelholm::platform::START_FAILED_STATUS;
using grivelholm::platform::USAGE_STATUS;

// How long a door stays after its last byte. Some boards stop reading the door's terminal
// the moment the door exits and drop what they have not read yet (WWIV reads it a byte at a
// time): the caller would lose the end of the last screen, the modes put back, and the line
// that says why the door ended.
constexpr std::chrono::milliseconds DOOR_LAST_BYTES_MS{200};

void LetTheBoardReadTheLastBytes() {
  std::this_thread::sleep_for(DOOR_LAST_BYTES_MS);
}

// The most descriptors the program holds at once, with room to spare: standard input, output
// and error; the terminal and the two copies the key reader works through; the signals'
// wake-up pipe; drive C:'s root and current folder; a folder on the way to a name and one
// being read; a screen file and the answer file; and what the terminal's description and the
// libraries open while the program starts.
constexpr rlim_t NEEDED_DESCRIPTORS = 16;

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null, so that no descriptor
// the program opens later (the terminal, the signal pipe, a file) becomes standard output.
// Returns which were closed; false in `ok` when /dev/null can't be opened.
std::array<bool, 3> OpenStandardDescriptors(bool& ok) {
  std::array<bool, 3> closed{};
  ok = true;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closed[static_cast<std::size_t>(fd)] = true;
    // The lowest free descriptor is this one: the ones below it are open by now.
    if (open("/dev/null", O_RDWR) != fd) ok = false;
  }
  return closed;
}

// The host's side of the explanation: paths from the machine's drive C:, signal names.
class Names final : public grivelholm::services::HostNames {
 public:
  explicit Names(grivelholm::platform::Machine& machine) : machine_(machine) {}
  std::string HostPath(const grivelholm::services::Text& dosName) override {
    return machine_.HostPathOf(dosName);
  }
  std::int64_t FileSize(const grivelholm::services::Text& dosName) override {
    return machine_.HostSizeOf(dosName);
  }
  std::string SignalName(int signalNumber) override {
    if (signalNumber >= SIGRTMIN && signalNumber <= SIGRTMAX) {
      return signalNumber == SIGRTMIN ? "SIGRTMIN"
                                      : "SIGRTMIN+" + std::to_string(signalNumber - SIGRTMIN);
    }
    const char* abbreviation = sigabbrev_np(signalNumber);
    if (abbreviation == nullptr) return "signal " + std::to_string(signalNumber);
    return std::string("SIG") + abbreviation;
  }

 private:
  grivelholm::platform::Machine& machine_;
};

// Every line on standard error goes out here. It may hold names and settings as the user's
// system spells them, so no byte of it may act on the terminal. Standard error may be the
// terminal that has stopped taking bytes (a board's pty that no one reads): a line waits for
// it only briefly, and one it won't take is lost.
void Say(const std::string& line) {
  const std::string shown = grivelholm::platform::host::ControlsEscaped(line);
  grivelholm::platform::host::BoundedWrite(
      STDERR_FILENO, std::string(grivelholm::cli::PROGRAM_NAME) + ": " + shown + "\n");
}

std::string DescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return "unlimited";
  return std::to_string(limit.rlim_cur);
}

// The limit of open files the program needs: descriptors take the lowest free numbers, and
// every number must be below the limit, so the limit must pass as many free numbers as the
// program opens besides standard input, output and error; a descriptor it was started
// with (a board's socket, a caller's leftovers) takes a number too. Also tells how many
// such descriptors lie below it.
struct DescriptorNeed {
  rlim_t limit = NEEDED_DESCRIPTORS;
  int inherited = 0;
};
DescriptorNeed NeededDescriptors() {
  constexpr int STANDARD = 3;
  constexpr int OPENED = static_cast<int>(NEEDED_DESCRIPTORS) - STANDARD;
  DescriptorNeed need;
  int fd = STANDARD;
  for (int free = 0; free < OPENED; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      ++free;
    } else {
      ++need.inherited;
    }
  }
  need.limit = static_cast<rlim_t>(fd);
  return need;
}

// Makes sure the descriptors the program needs can be had, raising the soft limit when the
// hard one allows; else says so. A start that ran out part-way would name a wrong cause.
bool EnoughDescriptors() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return true;
  const DescriptorNeed need = NeededDescriptors();
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= need.limit) return true;
  if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= need.limit) {
    rlimit raised = limit;
    raised.rlim_cur = need.limit;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return true;
  }
  const std::string own = std::to_string(NEEDED_DESCRIPTORS) +
                          " (for the terminal, its signals, drive C:, a screen file and the "
                          "answer file)";
  Say("too few file descriptors: the limit of open files (ulimit -n) is " +
      std::to_string(limit.rlim_cur) + ", and the program needs " +
      (need.inherited == 0 ? own
                           : std::to_string(need.limit) + ": " + own + " and the " +
                                 std::to_string(need.inherited) + " it was started with open"));
  return false;
}

// What a failure that none of the program's own paths foresaw says: in words, with the limit
// when descriptors ran out.
std::string Unforeseen(const std::exception& e) {
  if (const auto* system = dynamic_cast<const std::system_error*>(&e)) {
    const int code = system->code().value();
    if (code == EMFILE || code == ENFILE) {
      return std::string("ran out of file descriptors (") + e.what() +
             "); the limit of open files (ulimit -n) is " + DescriptorLimit();
    }
  }
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "out of memory";
  return std::string("can't go on: ") + e.what();
}

// --help and --version are answered before anything is opened: no terminal, no file.
std::optional<int> AnswerOptions(const grivelholm::cli::Options& options) {
  using namespace grivelholm;
  if (!options.unknown.empty()) {
    Say(cli::UnknownOptionText(options.unknown));
    return USAGE_STATUS;
  }
  if (!options.help && !options.version) return std::nullopt;
  const std::string text = options.help ? cli::UsageText() : cli::VersionText();
  errno = 0;
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
  // A full disk, a closed or vanished standard output: the answer did not arrive.
  const int cause = errno;
  Say(std::string(options.help ? "the help" : "the version") +
      " can't be written to standard output" +
      (cause != 0 ? std::string(": ") + std::strerror(cause) : std::string()));
  return ANSWER_UNWRITTEN_STATUS;
}

// The door's run from its drop file and settings; nullopt, after saying what is wrong, when
// they don't make one.
std::optional<grivelholm::platform::host::DoorSession> DoorFrom(const std::string& path) {
  using namespace grivelholm::platform::host;
  DropFileReading reading = ReadDropFile(path);
  if (!reading.ok) {
    Say(reading.error);
    return std::nullopt;
  }
  std::int64_t idleSeconds = 0;
  const char* idle = std::getenv(IDLE_SETTING);
  if (!ParseIdleSetting(idle, idleSeconds)) {
    Say(std::string(IDLE_SETTING) + " is not a whole number of seconds");
    return std::nullopt;
  }
  return DoorSession{CallerFolderName(reading.caller), reading.caller.ansi,
                     reading.caller.secondsLeft, idleSeconds};
}

}  // namespace

namespace {

int Run(int argc, char** argv) {
  using namespace grivelholm;
  const auto arguments = std::span<const char* const>(argv, static_cast<std::size_t>(argc));
  const cli::Options options = cli::ParseOptions(arguments.subspan(arguments.empty() ? 0 : 1));
  if (auto status = AnswerOptions(options)) return *status;
  bool standardOk = true;
  const std::array<bool, 3> closedAtStart = OpenStandardDescriptors(standardOk);
  if (!standardOk) {
    Say(std::string("/dev/null can't be opened for a closed standard descriptor: ") +
        std::strerror(errno));
    return NO_TERMINAL_STATUS;
  }
  if (!EnoughDescriptors()) return START_FAILED_STATUS;

  if (options.doorWithoutPath) {
    Say("--door needs the path of the board's drop file (DOOR32.SYS or DOOR.SYS)");
    LetTheBoardReadTheLastBytes();
    return USAGE_STATUS;
  }
  std::optional<platform::host::DoorSession> door;
  if (options.door) {
    door = DoorFrom(*options.door);
    if (!door) {
      LetTheBoardReadTheLastBytes();
      return USAGE_STATUS;
    }
  }

  std::unique_ptr<platform::Machine> machine;
  std::vector<std::string> afterTheEnd;
  try {
    machine = platform::host::OpenHostMachine({.stdoutWasClosed = closedAtStart[1],
                                               .linesAfterTheEnd = &afterTheEnd,
                                               .door = door ? &*door : nullptr,
                                               .screens = cli::ScreensDirectory()});
  } catch (const platform::host::CannotStart& e) {
    Say(e.what());
    if (door) LetTheBoardReadTheLastBytes();
    return NO_TERMINAL_STATUS;
  }
  int status = 0;
  bool signalled = false;
  {
    services::System sys(*machine);
    try {
      dialogue::ProgramEntry(sys);
    } catch (const services::ProgramEnd& end) {
      status = end.status;
      signalled = end.cause == services::EndCause::Signal;
      Names names(*machine);
      if (auto line = services::ExplainEnd(end, names)) afterTheEnd.push_back(*line);
      if (auto line = dialogue::ExplainMissingScreens(sys, names, cli::SampleScreensDirectory())) {
        afterTheEnd.push_back(*line);
      }
    }
  }
  machine.reset();  // restores the terminal, and adds the host's own lines
  // A line that can't be written (a full disk, a reader gone) is lost; the status stays.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  for (const std::string& line : afterTheEnd) Say(line);
  // After a hang-up or a signal no one is there to read.
  if (door && !signalled) LetTheBoardReadTheLastBytes();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Whatever escapes has unwound the machine, and with it restored the terminal.
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    Say(Unforeseen(e));
  } catch (...) {
    Say("can't go on: a failure of an unknown kind");
  }
  return START_FAILED_STATUS;
}
