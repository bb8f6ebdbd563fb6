// Screen files and the console channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/failure.h"
#include "services/system.h"
#include "services/text.h"

namespace grivelholm::dialogue {

// A screen file is read whole into one text.
inline constexpr std::size_t MAX_SCREEN_FILE_BYTES = services::MAX_TEXT_LENGTH;

// The dialogue's state: the services it runs on and the console channel, opened on the
// first menu pass and kept to the end of the run (0 until then).
struct Dialogue {
  explicit Dialogue(services::System& system) : sys(system) {}
  services::System& sys;
  std::int16_t consoleChannel = 0;
};

// fileget$: the whole content of the named file; a missing file is created empty; a file
// longer than MAX_SCREEN_FILE_BYTES ends the program.
services::Text fileget(Dialogue& d, const services::Text& name);
void OpenConsoleChannel(Dialogue& d);
void ConsolePrintLine(Dialogue& d, const services::Text& text);

// The line, without the program's name, that tells after the end which screen files were
// missing (and so were made empty), which were there but empty, each drawn as a blank
// screen, and where the sample screens are; nothing when every screen had something in it.
std::optional<std::string> ExplainMissingScreens(const services::System& sys,
                                                 services::HostNames& host,
                                                 std::string_view sampleScreens);

}  // namespace grivelholm::dialogue
