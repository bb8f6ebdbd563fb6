// How a run meets its user, decided once at the start: for the program at a terminal, from
// the environment; for a door, from its drop file, whatever the board's environment says of
// its own terminal. The rest of the host reads these settings, never whether it is a door.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/host/terminal_charset.h"
#include "platform/host/typed_charset.h"

namespace grivelholm::platform::host {

struct DoorSession;

struct SessionSettings {
  // Drive C:: a door's caller's own folder; none: the program's, from the environment, with
  // `screens` for the screens it lacks.
  std::optional<std::string> callerFolder;
  std::string screens;

  // The terminal is a bulletin board caller's (its keys, its wrap, its glyphs), whatever
  // TERM says; else terminfo describes it.
  bool callersTerminal = false;
  // The screen's character set; not valid when GRIVELHOLM_CHARSET (`charsetSetting`) names
  // none the screen can be drawn in, which the start refuses.
  CharsetChoice charset;
  std::string charsetSetting;
  // For standard error after the end: why the screen was not drawn in UTF-8; empty when it
  // was, or when that was asked for.
  std::string charsetNotice;
  // How typed bytes above 0x7F are read.
  TypedCharset typed;
  // The colours, when the drop file says what the caller's terminal draws; none: the
  // terminal's description and the environment decide.
  std::optional<ColorMode> colorMode;
  // A lone line feed is Enter, as a caller's terminal may send it.
  bool lineFeedIsEnter = false;

  // The run's own ends: the time left (none: no limit) and how long it waits for a key (0:
  // no limit), both in seconds from the start; and whether the last screen stays a moment
  // for its reader before the end.
  std::optional<std::int64_t> secondsLeft;
  std::int64_t idleSeconds = 0;
  bool readingPause = false;
};

// The settings for a door (`door`), or for the program when `door` is null, from
// GRIVELHOLM_CHARSET (`charsetSetting`, null when unset), the locale's character set
// (`codeset`) and NO_COLOR (`noColor`, null when unset).
SessionSettings SettingsFor(const DoorSession* door, const std::string& screens,
                            const char* charsetSetting, const char* codeset, const char* noColor);

}  // namespace grivelholm::platform::host
