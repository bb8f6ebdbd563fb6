// The services' state for one run: the machine they drive, the program's screen cursor and
// colour, the typed line, and the channel list. Passed explicitly; there is no global copy.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/machine.h"
#include "services/text.h"

namespace grivelholm::services {

enum class ChannelMode : std::uint8_t { Output, Binary };

enum class ChannelKind : std::uint8_t {
  DiskFile,
  DosDevice,
  NullDevice,  // "NULL:"
  Keyboard,    // "KYBD:"
  Screen,      // "SCRN:"
  Console,     // "CONS:"
  Printer,     // "LPT1:" .. "LPT3:"
};

struct Channel {
  std::int16_t number = 0;
  ChannelKind kind = ChannelKind::DiskFile;
  ChannelMode mode = ChannelMode::Output;
  std::uint16_t handle = 0;
  std::uint32_t position = 0;
  std::uint32_t column = 0;
  bool endOfFile = false;
  Text name = {};  // as opened, upper-cased; for the explanation of a failure
};

// The disk file this run last opened for output, and how many lines it was given since:
// what is on disk after an end.
struct WrittenFile {
  Text name = {};
  std::int16_t channel = 0;
  std::uint32_t lines = 0;
};

struct ScreenState {
  int row = 1;
  int column = 1;
  bool pendingWrap = false;
  std::uint8_t attribute = platform::DEFAULT_ATTRIBUTE;
};

struct TypedLine {
  Text bytes;
  std::size_t readPosition = 0;
};

struct System {
  explicit System(platform::Machine& machineToUse) : machine(machineToUse) {}

  platform::Machine& machine;
  ScreenState screen;
  TypedLine line;
  std::vector<Channel> channels;  // in the order they were opened
  std::optional<WrittenFile> lastWritten;
  // Files that a binary open found missing and created empty, each once, as opened
  // (upper-cased): the user is told of them after the end.
  std::vector<Text> createdEmpty;
  // Screen files that were there but empty, and drawn so, each once, as opened: a blank
  // screen needs a word as much as a missing file does.
  std::vector<Text> drawnEmpty;
};

}  // namespace grivelholm::services
