// grivelholm-apply: builds the host machine, runs the program, returns its exit status. Once
// the terminal is restored, an end that needs explaining (an error, a signal, a screen file
// too large, a failed start-up check) is told in one line on standard error; every line
// written after the end goes out from here.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/install_paths.h"
#include "cli/options.h"
#include "dialogue/menu_loop.h"
#include "dialogue/screen_files.h"
#include "platform/host/host_machine.h"
#include "services/failure.h"
#include "services/system.h"

namespace {

// The status of a command line that names an option the program does not have.
constexpr int USAGE_EXIT_STATUS = 2;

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

void Say(const std::string& line) {
  const std::string_view name = grivelholm::cli::PROGRAM_NAME;
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(name.size()), name.data(), line.c_str());
}

// --help and --version are answered before anything is opened: no terminal, no file.
std::optional<int> AnswerOptions(const grivelholm::cli::Options& options) {
  using namespace grivelholm;
  if (!options.unknown.empty()) {
    Say(cli::UnknownOptionText(options.unknown));
    return USAGE_EXIT_STATUS;
  }
  if (!options.help && !options.version) return std::nullopt;
  const std::string text = options.help ? cli::UsageText() : cli::VersionText();
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace grivelholm;
  const auto arguments = std::span<const char* const>(argv, static_cast<std::size_t>(argc));
  if (auto status =
          AnswerOptions(cli::ParseOptions(arguments.subspan(arguments.empty() ? 0 : 1)))) {
    return *status;
  }
  bool standardOk = true;
  const std::array<bool, 3> closedAtStart = OpenStandardDescriptors(standardOk);
  if (!standardOk) {
    Say(std::string("/dev/null can't be opened for a closed standard descriptor: ") +
        std::strerror(errno));
    return 2;
  }

  std::unique_ptr<platform::Machine> machine;
  std::vector<std::string> afterTheEnd;
  try {
    machine = platform::host::OpenHostMachine(
        {.stdoutWasClosed = closedAtStart[1], .linesAfterTheEnd = &afterTheEnd});
  } catch (const platform::host::NoTerminal& e) {
    Say(e.what());
    return 2;
  }
  int status = 0;
  {
    services::System sys(*machine);
    try {
      dialogue::ProgramEntry(sys);
    } catch (const services::ProgramEnd& end) {
      status = end.status;
      Names names(*machine);
      if (auto line = services::ExplainEnd(end, names)) afterTheEnd.push_back(*line);
      if (auto line = dialogue::ExplainMissingScreens(sys, names, cli::SAMPLE_SCREENS_DIR)) {
        afterTheEnd.push_back(*line);
      }
    }
  }
  machine.reset();  // restores the terminal, and adds the host's own lines
  // A line that can't be written (a full disk, a reader gone) is lost; the status stays.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  for (const std::string& line : afterTheEnd) Say(line);
  return status;
}
