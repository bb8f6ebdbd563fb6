// Failure reporting, program end and the start-up checks.
#pragma once

#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "platform/exit_status.h"
#include "platform/machine.h"
#include "services/failure_location.h"
#include "services/system.h"

namespace grivelholm::services {

// Thrown by a failing service operation; RunProgram turns it into FatalError.
struct Failure {
  int number = 0;
  std::uint32_t location = 0;
  // For a file operation: what was being done ("opening") and the DOS name it was done on.
  const char* operation = nullptr;
  Text name = {};
};

// Why the program ended, for the line that explains it after the end.
enum class EndCause : std::uint8_t {
  Ended,               // the key E, Break: nothing to explain
  Failure,             // FatalError: `number`, and `operation` and `name` for a file
  Signal,              // a signal asked the program to end: `number` is the signal
  StartUpCheck,        // a start-up check failed: `message` says which
  ScreenFileTooLarge,  // the screen file `name` is `size` bytes
  TimeUp,              // the host ended it when time was up: `message` says why
};

// The status of an end for a screen file longer than the program reads, for the dialogue,
// which sees the services only.
inline constexpr int SCREEN_FILE_TOO_LARGE_STATUS = platform::SCREEN_FILE_TOO_LARGE_STATUS;

// Thrown by EndProgram once the channels are closed; main returns `status`.
struct ProgramEnd {
  int status = 0;
  EndCause cause = EndCause::Ended;
  int number = 0;
  const char* operation = nullptr;
  Text name = {};
  std::int64_t size = 0;
  std::string message = {};
  // The answer file this run wrote, and the lines that are in it now; set by EndProgram.
  std::optional<WrittenFile> written = {};
};

// What only the host can tell about an end: the host's path for a DOS name ("" when there
// is none) and the name of a signal.
class HostNames {
 public:
  virtual std::string HostPath(const Text& dosName) = 0;
  virtual std::string SignalName(int signalNumber) = 0;
  // The size the host gives the named file, beyond what a DOS length can hold; -1 when it
  // can't tell.
  virtual std::int64_t FileSize(const Text& /*dosName*/) { return -1; }

 protected:
  ~HostNames() = default;
};

// The one line, without the program's name, that tells the user why the program ended and
// what is on disk; nothing for the ordinary ends (the key E, Break).
std::optional<std::string> ExplainEnd(const ProgramEnd& end, HostNames& host);

// What an error number means, in a few words.
std::string_view ErrorMeaning(int number);

[[noreturn]] void Fail(int number, FailureLocation at);

// The error number for a failed DOS call (critical error, extended error, or the code).
int DosFailureNumber(System& sys, platform::DosStatus status);
// Fails with that number when `status` reports a failure.
void CheckDos(System& sys, platform::DosStatus status, FailureLocation at);

int DosErrorNumber(std::uint16_t dosCode);
int CriticalErrorNumber(std::uint8_t criticalCode);

// Runs the checks; on a failed check writes its message and ends with status 1.
void RunStartUpChecks(System& sys);

// Writes the error line and ends the program with the error number as exit status.
[[noreturn]] void FatalError(System& sys, const Failure& failure);

// Closes every channel, shows the cursor again and ends the program with `status`.
[[noreturn]] void EndProgram(System& sys, int status = 0);
// The same, for an end that says why.
[[noreturn]] void EndProgram(System& sys, ProgramEnd end);

// Runs `body`, turning a service failure into FatalError.
template <typename Body>
[[noreturn]] void RunProgram(System& sys, Body&& body) {
  try {
    body();
  } catch (const Failure& failure) {
    FatalError(sys, failure);
  } catch (const std::bad_alloc&) {
    FatalError(sys, Failure{7, 0});
  }
  EndProgram(sys);
}

}  // namespace grivelholm::services
