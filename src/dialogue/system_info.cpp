/*
 * Shows the start-up report: processor, date, time, DOS version and video display, on rows 2 to 6
 * with a pause after each line. ShowSystemInfo sets the order, asks the probes for codes and
 * numbers, and passes them to small text functions that use neither the screen nor the machine.
 * ReportLine then prints label and value together.
 */
#include "dialogue/system_info.h"

#include <array>

#include "probes/cpu_type.h"
#include "probes/dos_probes.h"
#include "services/screen_keyboard.h"

namespace grivelholm::dialogue {

namespace {

using services::Join;
using services::Text;

// Each label starts with the small filled square of code page 437.
constexpr const char* PROCESSOR_LABEL = "\xFE  Processor: ";
// The blank after \xFE also ends the hex escape; a letter from A to F right behind it would be
// read as part of the number.
constexpr const char* DATE_LABEL = "\xFE  System Date: ";
constexpr const char* TIME_LABEL = "\xFE  System Time: ";
constexpr const char* DOS_LABEL = "\xFE  DOS Version:";  // NumberText brings its own blank
constexpr const char* VIDEO_LABEL = "\xFE  Video Display: ";

// The processor code is the index here, so the order must match the codes DetectCpuType returns.
constexpr std::array<const char*, 6> PROCESSOR_NAMES = {
    "NEC V20", "8088", "80186", "80286", "80386", "80486",
};
constexpr const char* UNKNOWN_PROCESSOR = "unknown";

// Index 0 stands for "not recognised" and has no name.
constexpr std::array<const char*, 7> VIDEO_ADAPTER_NAMES = {
    "", "MDA", "Hercules", "CGA", "EGA", "MCGA", "VGA",
};

constexpr const char* OS2_SUFFIX = "   OS/2 Compatibility Box";
constexpr const char* DR_DOS_SUFFIX = " (DR DOS)";
// OS/2 reports its DOS box as major version 10 or higher, for example 20 under OS/2 2.x.
constexpr std::int16_t OS2_FIRST_MAJOR = 10;

constexpr const char* MONOCHROME_TEXT = " on a monochrome monitor";
constexpr const char* COLOR_TEXT = " on a color monitor";

// The last line pauses too, so the five lines add about five seconds to the start.
constexpr double PAUSE_SECONDS = 1;

// The failure locations of the report's calls, one for each call; fixed numbers, never to be
// given again.
using services::FailureLocation;
using services::MAIN_PART;
constexpr FailureLocation JOINING_THE_LINE{MAIN_PART, 44};
constexpr FailureLocation PAUSING_AFTER_THE_LINE{MAIN_PART, 46};
constexpr FailureLocation PADDING_THE_MINOR_VERSION{MAIN_PART, 57};
constexpr FailureLocation JOINING_THE_VERSION{MAIN_PART, 58};
constexpr FailureLocation JOINING_THE_DISPLAY{MAIN_PART, 73};
constexpr FailureLocation MOVING_TO_THE_PROCESSOR{MAIN_PART, 80};
constexpr FailureLocation MOVING_TO_THE_TIME{MAIN_PART, 85};
constexpr FailureLocation MOVING_TO_THE_DOS_VERSION{MAIN_PART, 93};
constexpr FailureLocation JOINING_THE_DOS_LINE{MAIN_PART, 94};
constexpr FailureLocation MOVING_TO_THE_DATE{MAIN_PART, 120};
constexpr FailureLocation SPELLING_THE_MINOR_VERSION{MAIN_PART, 121};
constexpr FailureLocation SPELLING_THE_MAJOR_VERSION{MAIN_PART, 122};
constexpr FailureLocation ADDING_THE_POINT{MAIN_PART, 123};
constexpr FailureLocation CUTTING_THE_MINOR_VERSION{MAIN_PART, 124};

// Writes one report line where the cursor stands, then moves on and pauses.
void ReportLine(services::System& sys, const Text& label, const Text& value) {
  services::PrintText(sys, Join(label, value, JOINING_THE_LINE));
  services::EndLine(sys);
  services::Delay(sys, PAUSE_SECONDS, PAUSING_AFTER_THE_LINE);
}

}  // namespace

// Both ends are checked before the cast, as a negative code would become a huge index. Code 4
// gives "80386", code 6 gives "unknown".
Text ProcessorName(int code) {
  if (code < 0 || code >= static_cast<int>(PROCESSOR_NAMES.size())) return UNKNOWN_PROCESSOR;
  return PROCESSOR_NAMES[static_cast<std::size_t>(code)];
}

Text DosVersionText(std::int16_t major, std::int16_t minor) {
  // A leading zero is added whatever the length, and the cut to two characters below drops it when
  // it isn't needed: minor 0 becomes "00", 5 becomes "05", and 22 becomes "022" and then "22".
  Text paddedMinor =
      Join("0", services::TrimLeft(services::NumberText(minor, SPELLING_THE_MINOR_VERSION)),
           PADDING_THE_MINOR_VERSION);
  // NumberText's leading blank is kept on the major number, so 6 and 22 give " 6.22", which sets
  // the number off from a label that ends in a colon.
  return Join(Join(services::NumberText(major, SPELLING_THE_MAJOR_VERSION), ".", ADDING_THE_POINT),
              services::RightText(paddedMinor, 2, CUTTING_THE_MINOR_VERSION), JOINING_THE_VERSION);
}

// The later test wins: with a major of 10 or more and drDos set, only the DR DOS suffix is
// returned. Both suffixes start with a blank, so they can be joined straight to the version.
Text DosSuffix(std::int16_t major, bool drDos) {
  Text suffix;
  if (major >= OS2_FIRST_MAJOR) suffix = OS2_SUFFIX;
  if (drDos) suffix = DR_DOS_SUFFIX;
  return suffix;
}

// Code 6 without monochrome gives "VGA on a color monitor". Code 0 or one outside the table leaves
// the name empty, and the monitor text stands alone.
Text VideoDisplayText(int adapterCode, bool monochrome) {
  Text adapter;
  if (adapterCode >= 0 && adapterCode < static_cast<int>(VIDEO_ADAPTER_NAMES.size())) {
    adapter = VIDEO_ADAPTER_NAMES[static_cast<std::size_t>(adapterCode)];
  }
  return Join(adapter, monochrome ? MONOCHROME_TEXT : COLOR_TEXT, JOINING_THE_DISPLAY);
}

void ShowSystemInfo(services::System& sys) {
  services::ClearScreen(sys);
  Text processor = ProcessorName(probes::DetectCpuType());

  services::MoveCursor(sys, 2, 1, MOVING_TO_THE_PROCESSOR);
  ReportLine(sys, PROCESSOR_LABEL, processor);
  // Date and time are read only now, after the pause of the line before.
  services::MoveCursor(sys, 3, 1, MOVING_TO_THE_DATE);
  // The date is fetched before ReportLine starts its pause, so it is current when the line
  // appears; the time on the next row works the same way.
  ReportLine(sys, DATE_LABEL, services::DateText(sys));
  services::MoveCursor(sys, 4, 1, MOVING_TO_THE_TIME);
  ReportLine(sys, TIME_LABEL, services::TimeText(sys));

  std::int16_t major = 0;
  std::int16_t minor = 0;
  // Fills both numbers by reference; they feed the version text, and the major alone also decides
  // the OS/2 suffix.
  probes::GetDosVersion(sys.machine, major, minor);
  Text version = DosVersionText(major, minor);
  Text suffix = DosSuffix(major, probes::IsDrDos(sys.machine) != 0);
  services::MoveCursor(sys, 5, 1, MOVING_TO_THE_DOS_VERSION);
  ReportLine(sys, DOS_LABEL, Join(version, suffix, JOINING_THE_DOS_LINE));

  // The EndLine of the DOS line left the cursor at row 6, column 1.
  platform::VideoDisplay display = probes::DetectVideoDisplay(sys.machine);
  // The pause inside ReportLine holds the finished report on the screen for a moment before this
  // method returns.
  ReportLine(sys, VIDEO_LABEL, VideoDisplayText(display.adapterCode, display.monochrome));
}

}  // namespace grivelholm::dialogue
