/*
 * Turns failing DOS calls into the program's own error numbers and carries each failure to the end
 * of the run. CheckDos and Fail throw a Failure, which RunProgram catches and hands to FatalError.
 * That writes the error line on the screen and passes the cause to EndProgram, which throws a
 * ProgramEnd. ExplainEnd later turns that ProgramEnd into the sentence for the user, so whatever
 * it needs must be in the record before the throw. The start-up checks throw their ProgramEnd
 * directly, without passing through EndProgram.
 */
#include "services/failure.h"

#include <algorithm>
#include <string_view>

#include "platform/exit_status.h"
#include "services/file_channels.h"
#include "services/screen_keyboard.h"
#include "services/text.h"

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

struct ErrorMeaningEntry {
  int number;
  std::string_view meaning;
};
// Every number the services report, as the user would put it.
// A text too long is said with its limit, in ErrorMeaning.
constexpr std::array<ErrorMeaningEntry, 23> ERROR_MEANINGS = {{
    {5, "argument out of range"},
    {6, "overflow"},
    {7, "out of memory"},
    {14, "out of text space"},
    {27, "printer out of paper"},
    {51, "internal error"},
    {52, "channel not open"},
    {53, "file not found"},
    {54, "bad file mode"},
    {55, "file already open"},
    {57, "device I/O error"},
    {61, "disk full"},
    {64, "bad file name"},
    {67, "too many files open"},
    {68, "device unavailable"},
    {70, "permission denied"},
    {71, "disk not ready"},
    {72, "disk media error"},
    {74, "rename across disks"},
    {75, "access denied"},
    {76, "path not found"},
    {241, "DOS memory damaged"},
    {244, "facility not available"},
}};

// 32864 -> "32,864".
std::string WithThousands(std::int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  // Works from the right, so an inserted comma never shifts the positions still to be visited:
  // 1234567 becomes 1234,567 and then 1,234,567. Three digits or fewer get no comma.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return value < 0 ? "-" + digits : digits;
}

// "; 6 answers are in DEAD.TXT", or nothing when this run wrote no answer file.
std::string WhatIsOnDisk(const ProgramEnd& end) {
  if (!end.written) return {};
  const WrittenFile& file = *end.written;
  if (file.lines == 0) return "; no answers are in " + file.name;
  if (file.lines == 1) return "; 1 answer is in " + file.name;
  return "; " + std::to_string(file.lines) + " answers are in " + file.name;
}

}  // namespace

void Fail(int number, FailureLocation at) {
  // The operation and name stay empty here; for file work, About in the channel code fills them in
  // as the exception passes through.
  throw Failure{number, at.Value()};
}

int DosErrorNumber(std::uint16_t dosCode) {
  return dosCode < DOS_ERROR_NUMBERS.size() ? DOS_ERROR_NUMBERS[dosCode] : 75;
}

int CriticalErrorNumber(std::uint8_t criticalCode) {
  // The mask keeps the index inside the 16 entries whatever the high bits hold: 0x12 reads entry
  // 2, which is 71.
  return CRITICAL_ERROR_NUMBERS[criticalCode & 0x0F];
}

// The most specific source wins: a pending critical error, then the extended error from DOS 3 on,
// then the code the call itself returned. Taking the critical error also uses it up, so it cannot
// be blamed for a later call.
int DosFailureNumber(System& sys, platform::DosStatus status) {
  platform::Machine& m = sys.machine;
  if (int critical = m.TakeCriticalError(); critical >= 0) {
    return CriticalErrorNumber(static_cast<std::uint8_t>(critical));
  }
  if (m.Version().al >= 3) return DosErrorNumber(m.ExtendedError());
  // Before DOS 3, codes above 19 are read as 19, so a returned 40 gives 70 and not the 75 that
  // DosErrorNumber has for codes past its table.
  return DosErrorNumber(status.ax >= 19 ? std::uint16_t{19} : status.ax);
}

void CheckDos(System& sys, platform::DosStatus status, FailureLocation at) {
  // A critical error makes the call count as failed even when DOS answered "ignore".
  if (!status.Failed()) {
    // Zero is a real critical code (it gives 70), so only a negative answer means that none is
    // pending.
    if (int critical = sys.machine.TakeCriticalError(); critical >= 0) {
      Fail(CriticalErrorNumber(static_cast<std::uint8_t>(critical)), at);
    }
    return;
  }
  Fail(DosFailureNumber(sys, status), at);
}

std::string_view ErrorMeaning(int number) {
  if (number == ERROR_TEXT_TOO_LONG) {
    // Static because the caller gets a view: the text must outlive this call, as the literals in
    // the table do.
    static const std::string meaning =
        "text longer than " + WithThousands(static_cast<std::int64_t>(MAX_TEXT_LENGTH)) + " bytes";
    return meaning;
  }
  for (const ErrorMeaningEntry& entry : ERROR_MEANINGS) {
    if (entry.number == number) return entry.meaning;
  }
  return "unknown error";
}

std::optional<std::string> ExplainEnd(const ProgramEnd& end, HostNames& host) {
  std::string line;
  switch (end.cause) {
    case EndCause::Ended:
      return std::nullopt;
    case EndCause::Failure:
      line = "error " + std::to_string(end.number) + " (" + std::string(ErrorMeaning(end.number)) +
             ")";
      // Failures outside file work have no operation, and then the line stops after the meaning.
      if (end.operation != nullptr) {
        line += std::string(" ") + end.operation + " " + end.name;
        if (std::string path = host.HostPath(end.name); !path.empty()) line += " (" + path + ")";
      }
      break;
    case EndCause::Signal:
      line = "ended by " + host.SignalName(end.number);
      break;
    case EndCause::StartUpCheck:
    case EndCause::TimeUp:
      line = end.message;
      break;
    case EndCause::ScreenFileTooLarge:
      // A DOS length stops at 2 GiB; the host knows the size past it.
      line = end.name + " is " + WithThousands(std::max(end.size, host.FileSize(end.name))) +
             " bytes; a screen file may have at most " +
             WithThousands(static_cast<std::int64_t>(MAX_TEXT_LENGTH));
      break;
  }
  // A message that is a sentence of its own ("... keeping the answers typed.") loses its full
  // stop when the count follows it, so that the line reads as one.
  std::string onDisk = WhatIsOnDisk(end);
  // The emptiness test comes first because back() on an empty string is undefined.
  if (!onDisk.empty() && !line.empty() && line.back() == '.') line.pop_back();
  return line + onDisk;
}

void RunStartUpChecks(System& sys) {
  platform::Machine& m = sys.machine;
  auto failCheck = [&](const char* message, std::string explanation) {
    m.StringOut(message);
    // Throwing leaves RunStartUpChecks at once, so the memory check is reached only when the
    // version check has passed.
    throw ProgramEnd{.status = platform::START_FAILED_STATUS,
                     .cause = EndCause::StartUpCheck,
                     .message = explanation};
  };
  if (m.Version().al < 2) failCheck("No DOS 2.0+", "the DOS version is older than 2.0");
  platform::MemoryAnswer memory = m.ResizeMemory();
  if (memory.largestParagraphs < memory.neededParagraphs) {
    // A paragraph is 16 bytes, so 64 make one KiB; the divisions drop any remainder, and 100
    // paragraphs show as 1 KiB.
    constexpr int KIB_PARAGRAPHS = 1024 / 16;
    failCheck("Program too big", "too little memory: the process's limits leave " +
                                     std::to_string(memory.largestParagraphs / KIB_PARAGRAPHS) +
                                     " KiB, the program needs " +
                                     std::to_string(memory.neededParagraphs / KIB_PARAGRAPHS) +
                                     " KiB");
  }
}

void FatalError(System& sys, const Failure& failure) {
  // Set before anything is written, so that the error text takes this colour.
  sys.screen.attribute = ERROR_LINE_ATTRIBUTE;
  EndLine(sys);
  Text line = "Error" + SignedDecimal(failure.number);
  // The location is the packed value: part 1, position 5 reads "at pgm-ctr: 65541". Zero stands
  // for no location and leaves the suffix out.
  if (failure.location != 0) line += " at pgm-ctr:" + SignedDecimal(failure.location);
  WriteText(sys, line);
  EndProgram(sys, ProgramEnd{.status = failure.number,
                             .cause = EndCause::Failure,
                             .number = failure.number,
                             .operation = failure.operation,
                             .name = failure.name});
}

void EndProgram(System& sys, int status) {
  // The cause stays Ended, so ExplainEnd has nothing to say whatever the status is.
  EndProgram(sys, ProgramEnd{.status = status});
}

void EndProgram(System& sys, ProgramEnd end) {
  // CloseAllChannels swallows its own failures, so a file that will not close cannot replace the
  // end being reported or keep the cursor hidden.
  CloseAllChannels(sys);
  sys.machine.SetCursorVisible(true);
  // Overwrites whatever the caller put there, so the count is that of the last output file opened
  // on disk, with the lines ended in it so far.
  end.written = sys.lastWritten;
  throw end;
}

}  // namespace grivelholm::services
