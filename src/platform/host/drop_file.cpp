#include "platform/host/drop_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/cp437.h"
#include "platform/host/escaped_text.h"
#include "platform/host/utf8.h"

namespace grivelholm::platform::host {

namespace {

// Far more than any drop file: a larger one is something else.
constexpr std::size_t MAX_DROP_FILE_BYTES = 64 * 1024;
constexpr std::size_t DOOR32_LINES = 11;
// DOOR.SYS up to the user's record number (line 26); the alias (line 36) is read when there.
constexpr std::size_t DOOR_SYS_NEEDED_LINES = 26;
// Counts characters taken from the handle only; the dash and user number are added after the cut,
// so a long handle can't push them out.
constexpr std::size_t MAX_FOLDER_HANDLE = 40;

// The views point into `bytes`, which must outlive them. Blank lines are kept because the parsers
// find fields by position, but a final newline adds no line: "a\r\n\r\nb\r\n" gives "a", "" and
// "b".
std::vector<std::string_view> Lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The whole trimmed text must be the number: " 42 " gives 42, while "42x", "+42" and a value too
// large for the type fail. Signed types accept a minus, so callers that need zero or more check
// for it themselves.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
  text = Trimmed(text);
  if (text.empty()) return false;
  const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
  return failed == std::errc{} && end == text.data() + text.size();
}

// More minutes than seconds can count are as good as no limit.
std::int64_t SecondsOf(std::int64_t minutes) {
  // The division rounds down, so the capped value times 60 still fits. Callers pass zero or more;
  // 90 minutes give 5400 seconds.
  constexpr std::int64_t MOST = std::numeric_limits<std::int64_t>::max() / 60;
  return std::min(minutes, MOST) * 60;
}

// A handle a board wrote in UTF-8 (a sequence of more than one byte among valid ones), in
// code page 437: the caller's folder is then the same as from a board that writes the code
// page. A character the code page lacks is '?', which the folder's name makes '_' as any.
// Code page 437 text is next to never valid UTF-8: its letters are single bytes above 0x7F,
// and a lone one of those is no UTF-8.
std::string HandleInCodePage(std::string_view handle) {
  std::string out;
  bool multibyte = false;
  for (std::size_t i = 0; i < handle.size();) {
    if (static_cast<unsigned char>(handle[i]) < 0x80) {
      out += handle[i++];
      continue;
    }
    char32_t value = 0;
    const std::size_t length = Utf8CharacterAt(handle.substr(i), value);
    if (length == 0) return std::string(handle);
    std::uint8_t byte = 0;
    out += UnicodeToCp437(value, byte) ? static_cast<char>(byte) : '?';
    multibyte = true;
    i += length;
  }
  return multibyte ? out : std::string(handle);
}

DropFileReading Malformed(std::string what) {
  return DropFileReading{false, {}, std::move(what)};
}

std::string LineSays(const char* layout, std::size_t number, std::string_view line,
                     const char* expected) {
  return std::string(layout) + " line " + std::to_string(number) + " is \"" +
         ControlsEscaped(line) + "\", not " + expected;
}

DropFileReading ParseDoor32(const std::vector<std::string_view>& lines) {
  constexpr const char* LAYOUT = "DOOR32.SYS";
  if (lines.size() < DOOR32_LINES) {
    return Malformed(std::string(LAYOUT) + " has " + std::to_string(lines.size()) +
                     " lines; it needs " + std::to_string(DOOR32_LINES));
  }
  DoorCaller caller;
  if (!ParseNumber(lines[4], caller.userNumber)) {
    return Malformed(LineSays(LAYOUT, 5, lines[4], "a user number"));
  }
  caller.handle = HandleInCodePage(Trimmed(lines[6]));
  if (caller.handle.empty()) caller.handle = HandleInCodePage(Trimmed(lines[5]));
  if (caller.handle.empty()) return Malformed(std::string(LAYOUT) + " names no caller");
  std::int64_t minutes = 0;
  if (!ParseNumber(lines[8], minutes) || minutes < 0) {
    return Malformed(LineSays(LAYOUT, 9, lines[8], "the minutes left"));
  }
  caller.secondsLeft = SecondsOf(minutes);
  int emulation = 0;
  if (!ParseNumber(lines[9], emulation) || emulation < 0) {
    return Malformed(LineSays(LAYOUT, 10, lines[9], "an emulation (0 ASCII, 1 ANSI, ...)"));
  }
  caller.ansi = emulation != 0;
  return DropFileReading{true, caller, {}};
}

DropFileReading ParseDoorSys(const std::vector<std::string_view>& lines) {
  constexpr const char* LAYOUT = "DOOR.SYS";
  if (lines.size() < DOOR_SYS_NEEDED_LINES) {
    return Malformed(std::string(LAYOUT) + " has " + std::to_string(lines.size()) +
                     " lines; it needs at least " + std::to_string(DOOR_SYS_NEEDED_LINES));
  }
  DoorCaller caller;
  if (!ParseNumber(lines[25], caller.userNumber)) {
    return Malformed(LineSays(LAYOUT, 26, lines[25], "a user number"));
  }
  if (lines.size() >= 36) caller.handle = HandleInCodePage(Trimmed(lines[35]));
  if (caller.handle.empty()) caller.handle = HandleInCodePage(Trimmed(lines[9]));
  if (caller.handle.empty()) return Malformed(std::string(LAYOUT) + " names no caller");
  // The seconds are the finer of the two counts; the minutes stand in where they are blank.
  std::int64_t seconds = 0;
  std::int64_t minutes = 0;
  if (ParseNumber(lines[17], seconds) && seconds >= 0) {
    caller.secondsLeft = seconds;
  } else if (ParseNumber(lines[18], minutes) && minutes >= 0) {
    caller.secondsLeft = SecondsOf(minutes);
  } else {
    return Malformed(LineSays(LAYOUT, 18, lines[17], "the seconds left"));
  }
  std::string_view graphics = Trimmed(lines[19]);
  if (graphics == "NG" || graphics == "ng" || graphics == "7E" || graphics == "7e") {
    caller.ansi = false;
  } else if (graphics.empty()) {
    return Malformed(LineSays(LAYOUT, 20, lines[19], "a graphics mode (GR, NG, 7E)"));
  }
  return DropFileReading{true, caller, {}};
}

bool IsDoorSys(std::string_view firstLine) {
  // "COM0:" (local) to "COM8:", the port the caller came in on; WWIV writes it without the
  // colon.
  std::string_view port = Trimmed(firstLine);
  if (port.size() < 4 || AsciiUpper(port[0]) != 'C' || AsciiUpper(port[1]) != 'O' ||
      AsciiUpper(port[2]) != 'M') {
    return false;
  }
  port.remove_prefix(3);
  if (port.back() == ':') port.remove_suffix(1);
  return !port.empty() &&
         std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

DropFileReading ParseDropFile(std::string_view bytes) {
  std::vector<std::string_view> lines = Lines(bytes);
  if (lines.empty()) return Malformed("the drop file is empty");
  if (IsDoorSys(lines[0])) return ParseDoorSys(lines);
  int commType = 0;
  if (ParseNumber(lines[0], commType)) return ParseDoor32(lines);
  return Malformed("the drop file is neither DOOR32.SYS (line 1 a number) nor DOOR.SYS (line 1 " +
                   std::string("a port such as COM1:); its line 1 is \"") +
                   ControlsEscaped(lines[0]) + "\"");
}

namespace {

// What a path that is no regular file leads to, for the message.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device (a terminal, say)";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

DropFileReading Unreadable(const std::string& path, const std::string& why) {
  return Malformed("the drop file " + ControlsEscaped(path) + " can't be read: " + why);
}

}  // namespace

DropFileReading ReadDropFile(const std::string& path) {
  // Only a regular file is read, and opened so that nothing can hold the start: a FIFO with
  // no writer, or a link to the terminal (whose "file" would be the caller's keys), is
  // refused before it is opened, and again if it is swapped in before the open.
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return Unreadable(path, std::strerror(errno));
  if (!S_ISREG(status.st_mode)) {
    return Malformed("the drop file " + ControlsEscaped(path) + " is " + KindOf(status.st_mode) +
                     ", not a regular file");
  }
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Unreadable(path, std::strerror(errno));
  std::string bytes;
  const auto finish = [&](DropFileReading reading) {
    close(fd);
    return reading;
  };
  if (fstat(fd, &status) != 0) return finish(Unreadable(path, std::strerror(errno)));
  if (!S_ISREG(status.st_mode)) {
    return finish(Malformed("the drop file " + ControlsEscaped(path) + " is " +
                            KindOf(status.st_mode) + ", not a regular file"));
  }
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return finish(Unreadable(path, std::strerror(errno)));
    if (got == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
    if (bytes.size() > MAX_DROP_FILE_BYTES) {
      return finish(
          Malformed("the drop file " + ControlsEscaped(path) + " is larger than any drop file"));
    }
  }
  DropFileReading reading = ParseDropFile(bytes);
  if (!reading.ok) reading.error = ControlsEscaped(path) + ": " + reading.error;
  return finish(reading);
}

bool ParseIdleSetting(const char* setting, std::int64_t& seconds) {
  // Set first, so that an unset, empty or rejected setting leaves the default in `seconds`. "0" is
  // accepted as a value, while "-5" and "5m" return false.
  seconds = DEFAULT_IDLE_SECONDS;
  if (setting == nullptr || setting[0] == '\0') return true;
  std::int64_t value = 0;
  if (!ParseNumber(std::string_view(setting), value) || value < 0) return false;
  seconds = value;
  return true;
}

std::string CallerFolderName(const DoorCaller& caller) {
  std::string name;
  for (char c : caller.handle) {
    if (name.size() >= MAX_FOLDER_HANDLE) break;
    // Letters of the code page lose their accents; all else that a file name could trip on
    // (separators, dots, wildcards, blanks, controls) becomes '_'.
    char ascii = Cp437ToAscii(static_cast<std::uint8_t>(c));
    ascii = AsciiUpper(ascii);
    bool keep = (ascii >= 'A' && ascii <= 'Z') || (ascii >= '0' && ascii <= '9') || ascii == '-';
    name += keep ? ascii : '_';
  }
  // A name that begins with '-' would be read as an option by the tools a sysop runs on it.
  for (char& c : name) {
    if (c != '-') break;
    c = '_';
  }
  if (name.empty()) name = "CALLER";
  // The number keeps apart callers whose handles differ only in what was made safe (or in
  // case, which DOS names don't tell apart); no device name ends in '-' and digits.
  return name + "-" + std::to_string(caller.userNumber);
}

}  // namespace grivelholm::platform::host
