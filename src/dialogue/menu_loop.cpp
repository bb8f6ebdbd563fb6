/*
 * Takes the program from its start-up checks through the report to a menu that repeats until the
 * exit key. ProgramEntry runs all of it inside RunProgram and makes the one Dialogue, whose
 * console channel the menu and the form share. Each pass of RunMenuLoop draws the menu afresh,
 * waits for a key, then runs the form or closes.
 */
#include "dialogue/menu_loop.h"

#include <array>
#include <string_view>

#include "dialogue/application_form.h"
#include "dialogue/system_info.h"
#include "services/failure.h"
#include "services/screen_keyboard.h"

namespace grivelholm::dialogue {

namespace {

using services::Text;

// The six form letters and the screen file each one reads; E is handled on its own.
struct MenuChoice {
  std::string_view key;
  const char* formScreen;
};
constexpr std::array<MenuChoice, 6> MENU_CHOICES = {{
    {"D", FORM_SCREEN_FILE},
    {"M", FORM_SCREEN_FIXED_PATH},
    {"P", FORM_SCREEN_FIXED_PATH},
    {"R", FORM_SCREEN_FIXED_PATH},
    {"A", FORM_SCREEN_FIXED_PATH},
    {"C", FORM_SCREEN_FIXED_PATH},
}};
constexpr std::string_view EXIT_CHOICE = "E";

constexpr std::array<const char*, 4> CLOSING_REMINDER = {
    "If you are applying as a ANSI Artist or RIP Artist, We",
    "suggest you send at least 2 of you best works along with",
    "the Application. Please rename DEAD.TXT with your handle",
    "and upload it to Grivelholm ",
};

// An empty text from ReadKey is not a key, so the loop asks again; the caller gets at least one
// character.
Text WaitForMenuKey(services::System& sys) {
  Text key;
  while (key.empty()) key = services::ReadKey(sys);
  return key;
}

// Its failure location; a fixed number, never to be given again.
constexpr services::FailureLocation MOVING_TO_THE_REMINDER{services::MAIN_PART, 47};

// RunMenuLoop counts on this not returning: after the test for E nothing else would stop its loop.
[[noreturn]] void CloseWithReminder(services::System& sys) {
  services::ClearScreen(sys);
  services::MoveCursor(sys, 1, 1, MOVING_TO_THE_REMINDER);
  for (const char* line : CLOSING_REMINDER) {
    services::PrintText(sys, line);
    services::EndLine(sys);
  }
  services::EndProgram(sys);
}

}  // namespace

void ProgramEntry(services::System& sys) {
  services::RunProgram(sys, [&] {
    services::RunStartUpChecks(sys);
    services::StartScreenKeyboard(sys);
    ShowSystemInfo(sys);
    // Made after the report, which therefore writes through the screen services and not through
    // the console channel.
    Dialogue d(sys);
    RunMenuLoop(d);
  });
}

void RunMenuLoop(Dialogue& d) {
  for (;;) {
    services::ClearScreen(d.sys);
    if (d.consoleChannel == 0) OpenConsoleChannel(d);
    ConsolePrintLine(d, fileget(d, MENU_SCREEN_FILE));

    Text choice = services::ToUpper(WaitForMenuKey(d.sys));
    if (services::TextEqual(choice, Text(EXIT_CHOICE))) CloseWithReminder(d.sys);
    // A key without a row falls through, and the next pass reads and draws the menu again, just as
    // it does after a finished form.
    for (const MenuChoice& entry : MENU_CHOICES) {
      if (services::TextEqual(choice, Text(entry.key))) {
        RunApplicationForm(d, entry.formScreen);
        break;
      }
    }
  }
}

}  // namespace grivelholm::dialogue
