// Failure reporting, program end and the start-up checks.
#pragma once

#include <array>
#include <cstdint>
#include <new>
#include <source_location>

#include "platform/machine.h"
#include "services/system.h"

namespace grivelholm::services {

// Thrown by a failing service operation; RunProgram turns it into FatalError.
struct Failure {
  int number = 0;
  std::uint32_t location = 0;
};

// Thrown by EndProgram once the channels are closed; main returns `status`.
struct ProgramEnd {
  int status = 0;
};

// Upper 16 bits: the program part (1 for the screen-file part, 0 for the rest);
// lower 16 bits: the line of the failing call in that part.
std::uint32_t FailureLocation(const std::source_location& at);

[[noreturn]] void Fail(int number, const std::source_location& at);

// The error number for a failed DOS call (critical error, extended error, or the code).
int DosFailureNumber(System& sys, platform::DosStatus status);
// Fails with that number when `status` reports a failure.
void CheckDos(System& sys, platform::DosStatus status, const std::source_location& at);

int DosErrorNumber(std::uint16_t dosCode);
int CriticalErrorNumber(std::uint8_t criticalCode);

// Runs the checks; on a failed check writes its message and ends with status 1.
void RunStartUpChecks(System& sys);

// Writes the error line and ends the program with the error number as exit status.
[[noreturn]] void FatalError(System& sys, int number, std::uint32_t location);

// Closes every channel, shows the cursor again and ends the program with `status`.
[[noreturn]] void EndProgram(System& sys, int status = 0);

// Runs `body`, turning a service failure into FatalError.
template <typename Body>
[[noreturn]] void RunProgram(System& sys, Body&& body) {
  try {
    body();
  } catch (const Failure& failure) {
    FatalError(sys, failure.number, failure.location);
  } catch (const std::bad_alloc&) {
    FatalError(sys, 7, 0);
  }
  EndProgram(sys);
}

}  // namespace grivelholm::services
