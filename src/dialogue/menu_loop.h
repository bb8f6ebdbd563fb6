// Start-up and the main menu loop.
#pragma once

#include "dialogue/screen_files.h"
#include "services/system.h"
#include "services/text.h"

namespace grivelholm::dialogue {

inline constexpr const char* MENU_SCREEN_FILE = "appansi.ans";
inline constexpr const char* FORM_SCREEN_FILE = "app2an.ans";
inline constexpr const char* FORM_SCREEN_FIXED_PATH = "c:\\tvk\\app2an.ans";

// The program entry: start-up checks, the report, the menu loop. Never returns; the run
// ends by throwing services::ProgramEnd.
[[noreturn]] void ProgramEntry(services::System& sys);

[[noreturn]] void RunMenuLoop(Dialogue& d);

}  // namespace grivelholm::dialogue
