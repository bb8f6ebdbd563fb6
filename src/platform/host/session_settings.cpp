#include "platform/host/session_settings.h"

#include "platform/host/door_session.h"

namespace grivelholm::platform::host {

SessionSettings SettingsFor(const DoorSession* door, const std::string& screens,
                            const char* charsetSetting, const char* codeset, const char* noColor) {
  SessionSettings settings;
  settings.screens = screens;
  settings.charsetSetting = charsetSetting != nullptr ? charsetSetting : "";
  // A caller's terminal draws the code page, whatever the locale the board runs in, unless
  // the sysop sets the character set; and a caller types in that code page, or in UTF-8.
  const bool callersCodePage =
      door != nullptr && (charsetSetting == nullptr || charsetSetting[0] == '\0');
  settings.charset = callersCodePage
                         ? CharsetChoice{.charset = door->ansi ? Charset::Cp437 : Charset::Ascii}
                         : ChooseCharset(charsetSetting, codeset);
  if (settings.charset.valid && settings.charset.fromLocale) {
    settings.charsetNotice = CharsetNotice(settings.charset.charset, codeset);
  }
  settings.typed = ChooseTypedCharset(callersCodePage ? "cp437" : charsetSetting, codeset);
  if (door == nullptr) return settings;

  settings.callerFolder = door->folder;
  settings.callersTerminal = true;
  if (settings.typed.kind == TypedCharset::Kind::Cp437) {
    settings.typed.kind = TypedCharset::Kind::Cp437OrUtf8;
  }
  // A caller whose terminal knows no ANSI gets the glyphs and the cursor moves alone.
  const bool noColorSet = noColor != nullptr && noColor[0] != '\0';
  settings.colorMode = !door->ansi  ? ColorMode::Plain
                       : noColorSet ? ColorMode::Monochrome
                                    : ColorMode::Bbs;
  settings.lineFeedIsEnter = true;
  settings.secondsLeft = door->secondsLeft;
  settings.idleSeconds = door->idleSeconds;
  settings.readingPause = true;
  return settings;
}

}  // namespace grivelholm::platform::host
