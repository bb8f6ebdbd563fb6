/*
 * Reads screen files whole, sends text to the console channel and words the closing note about
 * missing or empty screens. fileget borrows a free channel for one file and records a file of
 * length zero in the System's lists. ExplainMissingScreens turns those lists into one line after
 * the run. ConsolePrintLine writes to the channel number that OpenConsoleChannel stores in the
 * Dialogue, so the console must be opened first.
 */
#include "dialogue/screen_files.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "services/failure.h"
#include "services/file_channels.h"
#include "services/screen_keyboard.h"

namespace grivelholm::dialogue {

namespace {

using services::FailureLocation;
using services::SCREEN_FILE_PART;

// The failure locations of this part's calls; fixed numbers, never to be given again.
constexpr FailureLocation OPENING_THE_FILE{SCREEN_FILE_PART, 21};
constexpr FailureLocation TAKING_ITS_LENGTH{SCREEN_FILE_PART, 22};
constexpr FailureLocation MAKING_ROOM{SCREEN_FILE_PART, 31};
constexpr FailureLocation READING_IT{SCREEN_FILE_PART, 32};
constexpr FailureLocation CLOSING_IT{SCREEN_FILE_PART, 34};
constexpr FailureLocation OPENING_THE_CONSOLE{SCREEN_FILE_PART, 40};
constexpr FailureLocation PRINTING_THE_TEXT{SCREEN_FILE_PART, 44};
constexpr FailureLocation ENDING_THE_LINE{SCREEN_FILE_PART, 45};

bool Holds(const std::vector<services::Text>& names, const services::Text& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A screen drawn blank because its file is empty, unless this run made it so (that one is
// told as missing).
void NoteEmptyScreen(services::System& sys, std::int16_t channel) {
  // The name is looked up through the channel number, so this works only while the file is still
  // open.
  for (const services::Channel& open : sys.channels) {
    if (open.number != channel) continue;
    // The first test keeps a file out of both lists at once; the second lists a screen once
    // however often it is drawn.
    if (!Holds(sys.createdEmpty, open.name) && !Holds(sys.drawnEmpty, open.name)) {
      sys.drawnEmpty.push_back(open.name);
    }
  }
}

// "A", "A and B", "A, B and C", each as the host names it.
std::string Listed(const std::vector<services::Text>& names, services::HostNames& host) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The last name gets " and ", the ones between get a comma: with three names, i = 1 adds ", "
    // and i = 2 adds " and ".
    if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
    const std::string path = host.HostPath(names[i]);
    // When the host gives no path, the program's own name for the file is shown instead.
    list += path.empty() ? names[i] : path;
  }
  return list;
}

}  // namespace

services::Text fileget(Dialogue& d, const services::Text& name) {
  services::System& sys = d.sys;
  const std::int16_t channel = services::NextFreeChannel(sys);
  services::OpenChannel(sys, name, channel, services::ChannelMode::Binary, OPENING_THE_FILE);
  const std::int32_t length = services::ChannelLength(sys, channel, TAKING_ITS_LENGTH);
  // Must stay ahead of the 16-bit cast below, which would turn a length of 65537 into 1. That cast
  // also relies on MAX_SCREEN_FILE_BYTES fitting in 16 bits.
  if (length < 0 || static_cast<std::size_t>(length) > MAX_SCREEN_FILE_BYTES) {
    services::PrintText(sys, "fileget$()... file too large");
    services::EndLine(sys);
    // There is no return after this call: the code below relies on EndProgram not coming back.
    services::EndProgram(sys, services::ProgramEnd{.status = services::SCREEN_FILE_TOO_LARGE_STATUS,
                                                   .cause = services::EndCause::ScreenFileTooLarge,
                                                   .name = name,
                                                   .size = length});
  }
  // Has to run before CloseChannel, since the name is found among the open channels.
  if (length == 0) NoteEmptyScreen(sys, channel);
  // ReadBytes is given no count, so the size of this text is what tells it how much to read.
  services::Text work = services::MakeSpaces(static_cast<std::uint16_t>(length), MAKING_ROOM);
  services::ReadBytes(sys, channel, work, READING_IT);
  services::Text result = std::move(work);
  services::CloseChannel(sys, channel, CLOSING_IT);
  return result;
}

// Calling this again would overwrite the stored number, and the Dialogue would lose track of the
// earlier channel.
void OpenConsoleChannel(Dialogue& d) {
  d.consoleChannel = services::NextFreeChannel(d.sys);
  services::OpenChannel(d.sys, "CONS:", d.consoleChannel, services::ChannelMode::Output,
                        OPENING_THE_CONSOLE);
}

void ConsolePrintLine(Dialogue& d, const services::Text& text) {
  services::ChannelPrint(d.sys, d.consoleChannel, text, PRINTING_THE_TEXT);
  services::ChannelEndLine(d.sys, d.consoleChannel, ENDING_THE_LINE);
}

// With A created and B and C found empty, the result is "the screen file A was missing and is now
// empty, and B and C are empty; the sample screens are in" and the directory.
std::optional<std::string> ExplainMissingScreens(const services::System& sys,
                                                 services::HostNames& host,
                                                 std::string_view sampleScreens) {
  const std::vector<services::Text>& created = sys.createdEmpty;
  const std::vector<services::Text>& empty = sys.drawnEmpty;
  if (created.empty() && empty.empty()) return std::nullopt;
  std::string line;
  if (!created.empty()) {
    const bool one = created.size() == 1;
    line = std::string(one ? "the screen file " : "the screen files ") + Listed(created, host) +
           (one ? " was missing and is now empty" : " were missing and are now empty");
  }
  if (!empty.empty()) {
    const bool one = empty.size() == 1;
    // After a first clause only ", and " is needed; without one, this clause has to bring its own
    // subject, singular or plural by its own count.
    line += created.empty() ? (one ? "the screen file " : "the screen files ") : ", and ";
    line += Listed(empty, host) + (one ? " is empty" : " are empty");
  }
  return line + "; the sample screens are in " + std::string(sampleScreens);
}

}  // namespace grivelholm::dialogue
