#include "services/failure.h"

#include <string_view>

#include "services/file_channels.h"
#include "services/screen_keyboard.h"

namespace grivelholm::services {

namespace {

// DOS error code -> error number, for codes 0 to 33; 34 and above give 75.
constexpr std::array<std::uint8_t, 34> DOS_ERROR_NUMBERS = {
    51, 75, 53, 76, 67, 75, 51, 241, 7,  241, 241, 51, 51, 51, 68, 68, 75,
    74, 53, 70, 68, 71, 51, 72, 51,  72, 72,  72,  27, 72, 72, 57, 70, 70,
};

// Critical-error code (0 to 15) -> error number.
constexpr std::array<std::uint8_t, 16> CRITICAL_ERROR_NUMBERS = {
    70, 68, 71, 51, 72, 51, 72, 72, 72, 27, 72, 72, 57, 51, 51, 51,
};

// Light grey on black, for the error line.
constexpr std::uint8_t ERROR_LINE_ATTRIBUTE = 0x07;

// Numbers on the error line: a sign position, then the digits.
Text SignedDecimal(std::int64_t value) {
  Text digits = std::to_string(value < 0 ? -value : value);
  return Text(value < 0 ? "-" : " ") + digits;
}

}  // namespace

std::uint32_t FailureLocation(const std::source_location& at) {
  constexpr std::string_view SCREEN_FILE_PART = "screen_files.cpp";
  std::string_view file = at.file_name();
  std::uint32_t part =
      file.size() >= SCREEN_FILE_PART.size() &&
              file.substr(file.size() - SCREEN_FILE_PART.size()) == SCREEN_FILE_PART
          ? 1
          : 0;
  return (part << 16) | (at.line() & 0xFFFF);
}

void Fail(int number, const std::source_location& at) {
  throw Failure{number, FailureLocation(at)};
}

int DosErrorNumber(std::uint16_t dosCode) {
  return dosCode < DOS_ERROR_NUMBERS.size() ? DOS_ERROR_NUMBERS[dosCode] : 75;
}

int CriticalErrorNumber(std::uint8_t criticalCode) {
  return CRITICAL_ERROR_NUMBERS[criticalCode & 0x0F];
}

int DosFailureNumber(System& sys, platform::DosStatus status) {
  platform::Machine& m = sys.machine;
  if (int critical = m.TakeCriticalError(); critical >= 0) {
    return CriticalErrorNumber(static_cast<std::uint8_t>(critical));
  }
  if (m.Version().al >= 3) return DosErrorNumber(m.ExtendedError());
  return DosErrorNumber(status.ax >= 19 ? std::uint16_t{19} : status.ax);
}

void CheckDos(System& sys, platform::DosStatus status, const std::source_location& at) {
  // A critical error makes the call count as failed even when DOS answered "ignore".
  if (!status.Failed()) {
    if (int critical = sys.machine.TakeCriticalError(); critical >= 0) {
      Fail(CriticalErrorNumber(static_cast<std::uint8_t>(critical)), at);
    }
    return;
  }
  Fail(DosFailureNumber(sys, status), at);
}

void RunStartUpChecks(System& sys) {
  platform::Machine& m = sys.machine;
  auto failCheck = [&](const char* message) {
    m.StringOut(message);
    throw ProgramEnd{1};
  };
  if (m.Version().al < 2) failCheck("No DOS 2.0+");
  platform::MemoryAnswer memory = m.ResizeMemory();
  if (memory.largestParagraphs < memory.neededParagraphs) failCheck("Program too big");
}

void FatalError(System& sys, int number, std::uint32_t location) {
  sys.screen.attribute = ERROR_LINE_ATTRIBUTE;
  EndLine(sys);
  Text line = "Error" + SignedDecimal(number);
  if (location != 0) line += " at pgm-ctr:" + SignedDecimal(location);
  WriteText(sys, line);
  EndProgram(sys, number);
}

void EndProgram(System& sys, int status) {
  CloseAllChannels(sys);
  sys.machine.SetCursorVisible(true);
  throw ProgramEnd{status};
}

}  // namespace grivelholm::services
