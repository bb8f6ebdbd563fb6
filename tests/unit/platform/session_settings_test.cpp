// The settings a run is given at the start: the program's from the environment, a door's
// from its drop file, which the board's locale and TERM have no say in.
#include "platform/host/session_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/host/door_session.h"

namespace grivelholm::platform::host {

namespace {

// Checks the settings SettingsFor builds for two kinds of run: a null session is the program, a
// DoorSession is a door. Each row of the table gives the drop file's ANSI word, the character set
// setting and the no-colour value, and expects certain character sets, a colour mode and the
// door's own fields. A second test gives both kinds the same locale that isn't UTF-8.
struct SettingsCase {
  const char* name;
  bool door;
  bool ansi;  // the drop file's word on the caller's terminal
  // For a door an empty string counts as no setting, the same as null.
  const char* charsetSetting;
  const char* noColor;
  Charset charset;
  // False for a setting that isn't accepted, as latin1; the row's charset and typed are then not
  // compared.
  bool valid;
  TypedCharset::Kind typed;
  // Stays nullopt for the program even with noColor set; a door gets Bbs, Monochrome with noColor
  // or Plain without ANSI.
  std::optional<ColorMode> colorMode;
};

TEST(SessionSettings, ADoorTakesItsTerminalFromTheDropFileAndTheProgramFromTheEnvironment) {
  const SettingsCase cases[] = {
      {"program", false, true, nullptr, nullptr, Charset::Utf8, true, TypedCharset::Kind::Utf8,
       std::nullopt},
      {"program without colour", false, true, nullptr, "1", Charset::Utf8, true,
       TypedCharset::Kind::Utf8, std::nullopt},
      {"program asking cp437", false, true, "cp437", nullptr, Charset::Cp437, true,
       TypedCharset::Kind::Cp437, std::nullopt},
      {"door", true, true, nullptr, nullptr, Charset::Cp437, true, TypedCharset::Kind::Cp437OrUtf8,
       ColorMode::Bbs},
      {"door, empty setting", true, true, "", nullptr, Charset::Cp437, true,
       TypedCharset::Kind::Cp437OrUtf8, ColorMode::Bbs},
      {"door without ANSI", true, false, nullptr, nullptr, Charset::Ascii, true,
       TypedCharset::Kind::Cp437OrUtf8, ColorMode::Plain},
      {"door without colour", true, true, nullptr, "1", Charset::Cp437, true,
       TypedCharset::Kind::Cp437OrUtf8, ColorMode::Monochrome},
      {"door asking utf-8", true, true, "utf-8", nullptr, Charset::Utf8, true,
       TypedCharset::Kind::Utf8, ColorMode::Bbs},
      {"door asking latin1", true, true, "latin1", nullptr, Charset::Utf8, false,
       TypedCharset::Kind::Utf8, ColorMode::Bbs},
  };
  DoorSession door;
  door.folder = "JONS-7";
  door.secondsLeft = 1800;
  door.idleSeconds = 90;
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // One session serves every row; only its ANSI word changes between them.
    door.ansi = c.ansi;
    const SessionSettings s =
        SettingsFor(c.door ? &door : nullptr, "/screens", c.charsetSetting, "UTF-8", c.noColor);
    EXPECT_EQ(s.charset.valid, c.valid);
    if (c.valid) {
      EXPECT_EQ(s.charset.charset, c.charset);
      EXPECT_EQ(s.typed.kind, c.typed);
    } else {
      // Only the latin1 row gets here, so the setting compared is never null.
      EXPECT_EQ(s.charsetSetting, c.charsetSetting);
    }
    EXPECT_EQ(s.colorMode, c.colorMode);
    EXPECT_EQ(s.charsetNotice, "");  // a UTF-8 locale, or a character set asked for
    EXPECT_EQ(s.screens, "/screens");
    EXPECT_EQ(s.callersTerminal, c.door);
    EXPECT_EQ(s.lineFeedIsEnter, c.door);
    EXPECT_EQ(s.readingPause, c.door);
    EXPECT_EQ(s.callerFolder, c.door ? std::optional<std::string>("JONS-7") : std::nullopt);
    // The program has neither limit: nullopt and 0 mean none, as in RunEnds.
    EXPECT_EQ(s.secondsLeft, c.door ? std::optional<std::int64_t>(1800) : std::nullopt);
    EXPECT_EQ(s.idleSeconds, c.door ? 90 : 0);
  }
}

TEST(SessionSettings, OnlyTheProgramFollowsTheLocalesCharacterSetAndSaysSo) {
  // A board in an 8-bit locale: its caller's terminal still draws the code page.
  DoorSession door;
  const SessionSettings doorSettings = SettingsFor(&door, "", nullptr, "ANSI_X3.4-1968", nullptr);
  EXPECT_EQ(doorSettings.charset.charset, Charset::Cp437);
  EXPECT_EQ(doorSettings.charsetNotice, "");

  // ANSI_X3.4-1968 is the C library's name for plain ASCII, so the program must not draw in UTF-8;
  // which set it picks instead is left open here.
  const SessionSettings program = SettingsFor(nullptr, "", nullptr, "ANSI_X3.4-1968", nullptr);
  EXPECT_NE(program.charset.charset, Charset::Utf8);
  EXPECT_TRUE(program.charset.fromLocale);
  EXPECT_NE(program.charsetNotice, "");
}

}  // namespace

}  // namespace grivelholm::platform::host
