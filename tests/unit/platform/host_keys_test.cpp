// Key reading: ncurses' key codes and characters as the PC keyboard's key pairs, the UTF-8
// assembly of the bytes in between, and the host's own set-up and reading loop on a
// pseudo-terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/key_read.h"
#include "platform/host/scan_codes.h"
#include "platform/host/terminal_description.h"
#include "platform/host/terminal_keys.h"

#define NCURSES_NOMACROS
#include <curses.h>

namespace grivelholm::platform::host {

namespace {

// The character comes first, then the scan code. Extended keys have character 0 and differ by scan
// code, as Pc(0, 72) for Up; characters that no key of the PC keyboard types have scan code 0, as
// Pc(0x82, 0) for é.
KeyEvent Pc(std::uint8_t character, std::uint8_t scanCode) {
  return KeyEvent{KeyEvent::Kind::Key, Key{character, scanCode}};
}
const KeyEvent BREAK{KeyEvent::Kind::Break, {}};
const KeyEvent RESIZE{KeyEvent::Kind::Resize, {}};
// What the two translation functions give for a code or character to be ignored. The decoder's
// lists of expected events never contain it: such input simply adds no event there.
const KeyEvent NOTHING{};
// A real character that code page 437 cannot deliver, such as U+4E2D. Unlike a malformed byte it
// does produce an event, so the expected lists below have to name it.
const KeyEvent UNHELD{KeyEvent::Kind::Unheld, {}};
const KeyEvent SUSPEND{KeyEvent::Kind::Suspend, {}};

struct CodeCase {
  int code;
  KeyEvent event;
};

TEST(TranslateKeyCode, FunctionKeysBecomeExtendedKeysWithTheirScanCodes) {
  // The function keys run in blocks of twelve: F1 to F12 plain, from F13 with Shift, from F25 with
  // Ctrl and from F49 with Alt. F1 itself thus appears as 59, 84, 94 and 104. F37 begins the
  // Ctrl+Shift block, for which the PC has no codes, so it gives nothing. Shift+Left gives the
  // same pair as Left, and the keypad's corners act as Home and PgDn.
  const CodeCase CASES[] = {
      {KEY_UP, Pc(0, 72)},       {KEY_DOWN, Pc(0, 80)},
      {KEY_LEFT, Pc(0, 75)},     {KEY_RIGHT, Pc(0, 77)},
      {KEY_HOME, Pc(0, 71)},     {KEY_END, Pc(0, 79)},
      {KEY_PPAGE, Pc(0, 73)},    {KEY_NPAGE, Pc(0, 81)},
      {KEY_IC, Pc(0, 82)},       {KEY_DC, Pc(0, 83)},
      {KEY_F(1), Pc(0, 59)},     {KEY_F(5), Pc(0, 63)},
      {KEY_F(10), Pc(0, 68)},    {KEY_F(11), Pc(0, 133)},
      {KEY_F(12), Pc(0, 134)},   {KEY_F(13), Pc(0, 84)},
      {KEY_F(24), Pc(0, 136)},   {KEY_F(25), Pc(0, 94)},
      {KEY_F(36), Pc(0, 138)},   {KEY_F(37), NOTHING},
      {KEY_F(49), Pc(0, 104)},   {KEY_F(60), Pc(0, 140)},
      {KEY_A1, Pc(0, 71)},       {KEY_C3, Pc(0, 81)},
      {KEY_SLEFT, Pc(0, 75)},    {KEY_BTAB, Pc(0, 0x0F)},
      {KEY_ENTER, Pc(13, 0x1C)}, {KEY_BACKSPACE, Pc(8, 0x0E)},
      {KEY_RESIZE, RESIZE},      {KEY_MOUSE, NOTHING},
      {KEY_B2, NOTHING},
  };
  for (const CodeCase& c : CASES) {
    EXPECT_EQ(TranslateKeyCode(c.code), c.event) << keyname(c.code);
  }
}

struct CharacterCase {
  char32_t character;
  KeyEvent event;
};

TEST(TranslateCharacter, CharactersBecomeTheirBytesWithThePcScanCode) {
  // The scan code names the physical key, so 'a', 'A' and Ctrl+A (0x01) share 0x1E, and '1' and
  // '!' share 0x02. DEL and BS both become Backspace with character 8, as terminals differ in
  // which of them that key sends. Ctrl+C and Ctrl+Z are events of their own kinds and carry no
  // key.
  const CharacterCase CASES[] = {
      {U'a', Pc('a', 0x1E)},
      {U'A', Pc('A', 0x1E)},
      {U'q', Pc('q', 0x10)},
      {U'm', Pc('m', 0x32)},
      {U'1', Pc('1', 0x02)},
      {U'0', Pc('0', 0x0B)},
      {U'!', Pc('!', 0x02)},
      {U' ', Pc(' ', 0x39)},
      {U'/', Pc('/', 0x35)},
      {U'~', Pc('~', 0x29)},
      {U'|', Pc('|', 0x2B)},
      {U'"', Pc('"', 0x28)},
      {0x0D, Pc(13, 0x1C)},
      {0x0A, Pc(10, 0x1C)},
      {0x08, Pc(8, 0x0E)},
      {0x7F, Pc(8, 0x0E)},
      {0x09, Pc(9, 0x0F)},
      {0x1B, Pc(27, 0x01)},
      {0x01, Pc(1, 0x1E)},
      {0x1A, SUSPEND},
      {0x00, Pc(0, 0x03)},
      {0x1D, Pc(0x1D, 0x1B)},
      {0x03, BREAK},
      {U'\u00E9', Pc(0x82, 0)},
      {U'\u2592', Pc(0xB1, 0)},
      {U'\u00DF', Pc(0xE1, 0)},
      {U'\u4E2D', UNHELD},
      {0x85, NOTHING},      // a C1 control
      {U'\u263A', UNHELD},  // 0x01 draws it, but typed it would be Ctrl+A
  };
  for (const CharacterCase& c : CASES) {
    EXPECT_EQ(TranslateCharacter(c.character), c.event)
        << "U+" << std::hex << static_cast<unsigned>(c.character);
  }
}

TEST(TranslateCharacter, EveryPrintableAsciiCharacterHasAKeyOfItsOwnRow) {
  for (char32_t c = 0x20; c <= 0x7E; ++c) {
    KeyEvent event = TranslateCharacter(c);
    ASSERT_EQ(event.kind, KeyEvent::Kind::Key);
    EXPECT_EQ(event.key.character, c);
    // Only the presence of a scan code is checked for the whole range; the table above samples the
    // exact values.
    EXPECT_NE(event.key.scanCode, 0) << static_cast<char>(c);
  }
}

TEST(OtherCursorKeyForm, SwapsNormalAndApplicationModes) {
  // Cursor keys arrive as ESC [ and a letter in normal mode and as ESC O and the same letter in
  // application mode. An empty result means that the sequence has no second form: ESC [ 1 ~ ends
  // in no cursor letter, and the lower-case letter in ESC O a does not count as one.
  const std::pair<std::string, std::string> CASES[] = {
      {"\x1bOA", "\x1b[A"}, {"\x1b[D", "\x1bOD"}, {"\x1bOH", "\x1b[H"}, {"\x1b[1~", ""}, {"", ""},
      {"\x1bOa", ""},
  };
  for (const auto& [sequence, other] : CASES) {
    EXPECT_EQ(OtherCursorKeyForm(sequence), other);
  }
}

struct Utf8Case {
  const char* name;
  std::string bytes;
  std::u32string characters;
};

TEST(Utf8Assembler, DropsOnlyWhatIsBadAndTheKeyAfterItSurvives) {
  // A byte that cannot continue the unfinished character drops what was held but is itself looked
  // at afresh. In C3 C3 A9 the first C3 goes and the second begins é; in E2 96 'z' the two bytes
  // go and z stays. The edges are tried from both sides: F4 8F BF BF is U+10FFFF and passes, while
  // F4 90 80 80 lies above it; ED 9F BF is U+D7FF and passes, while ED A0 80 is a surrogate.
  const Utf8Case CASES[] = {
      {"ascii", "z\r", U"z\r"},
      {"two bytes", "\xc3\xa9z", U"\u00E9z"},
      {"three bytes", "\xe2\x96\x92z", U"\u2592z"},
      {"four bytes", "\xf0\x9f\x98\x80z", U"\U0001F600z"},
      {"highest", "\xf4\x8f\xbf\xbf", U"\U0010FFFF"},
      {"below the surrogates", "\xed\x9f\xbf", U"\uD7FF"},
      {"lone first byte", "\xe9xyz\r", U"xyz\r"},
      {"first byte cut short by another", "\xc3\xc3\xa9", U"\u00E9"},
      {"three bytes cut short", "\xe2\x96z", U"z"},
      {"four bytes cut short", "\xf0\x9f\x98z", U"z"},
      {"continuation without a start", "\x80\xbfz", U"z"},
      {"bad continuation between characters", "\xc3\xa9\xe9\xc3\xa9", U"\u00E9\u00E9"},
      {"overlong two bytes", "\xc0\x80\xc1\xbfz", U"z"},
      {"overlong three bytes", "\xe0\x80\xafz", U"z"},
      {"overlong four bytes", "\xf0\x8f\xbf\xbfz", U"z"},
      {"surrogate", "\xed\xa0\x80z", U"z"},
      {"above U+10FFFF", "\xf4\x90\x80\x80z", U"z"},
      {"F5 and up", "\xf5\x80\xf8\xfe\xffz", U"z"},
      {"a first byte then a character", "\xe9\xe2\x96\x92", U"\u2592"},
  };
  for (const Utf8Case& c : CASES) {
    // The assembler holds state between bytes, so each case gets its own; otherwise a cut-off
    // character could reach into the next case.
    Utf8Assembler utf8;
    std::u32string got;
    for (char byte : c.bytes) {
      // Add gives a character only on the byte that completes one, so an empty result can mean
      // either an unfinished character or a dropped byte.
      if (std::optional<char32_t> character = utf8.Add(static_cast<std::uint8_t>(byte))) {
        got += *character;
      }
    }
    EXPECT_EQ(got, c.characters) << c.name;
  }
}

TEST(Utf8Assembler, KeepsAnUnfinishedCharacterUntilItIsCompleteOrDropped) {
  Utf8Assembler utf8;
  EXPECT_FALSE(utf8.Add(0xE2));
  EXPECT_FALSE(utf8.Add(0x96));
  EXPECT_TRUE(utf8.Unfinished());
  EXPECT_EQ(utf8.Add(0x92), U'\u2592');
  EXPECT_FALSE(utf8.Unfinished());

  EXPECT_FALSE(utf8.Add(0xE2));
  EXPECT_FALSE(utf8.Add(0x96));
  utf8.Drop();  // a function key came in between
  EXPECT_FALSE(utf8.Unfinished());
  EXPECT_FALSE(utf8.Add(0x92)) << "the rest of a dropped character is no character";
  EXPECT_EQ(utf8.Add('k'), U'k');
}

// Some keys of xterm's terminfo entry, among them one of the form of a cursor position report.
KeyTable XtermKeys() {
  // The arrows Up and Left are entered in both forms, because the mode of the terminal decides
  // which one it sends. Insert (ESC [ 2 ~) and F9 (ESC [ 2 0 ~) share their first three bytes, so
  // a decoder cannot tell them apart before the fourth.
  KeyTable table;
  table.Add("\x1bOA", KEY_UP);
  table.Add("\x1b[A", KEY_UP);
  table.Add("\x1bOD", KEY_LEFT);
  table.Add("\x1b[D", KEY_LEFT);
  table.Add("\x1bOP", KEY_F(1));
  table.Add("\x1b[2~", KEY_IC);
  table.Add("\x1b[20~", KEY_F(9));
  table.Add("\x1b[1;2R", KEY_F(15));  // Shift+F3
  table.Add("\x1b[1;2A", KEY_SR);
  return table;
}

struct DecoderCase {
  const char* name;
  // Each piece is read on its own, followed by a silence longer than the Esc delay.
  std::vector<std::string> pieces;
  std::vector<KeyEvent> events;
};

// The decoder's clock counts nanoseconds; this is one millisecond of it.
constexpr std::uint64_t MS = 1'000'000;
constexpr std::uint64_t SILENCE = 60'000 * MS;  // longer than any wait of the decoder

std::vector<KeyEvent> DecodePieces(const std::vector<std::string>& pieces,
                                   const TypedCharset& charset = {}) {
  KeyDecoder decoder(XtermKeys(), charset);
  std::vector<KeyEvent> events;
  std::uint64_t now = 0;
  for (const std::string& piece : pieces) {
    // One decoder serves all pieces of a case, so what a piece leaves unfinished can still meet
    // the next one. The clock is a plain number moved on by hand, and no real waiting takes place.
    decoder.Feed(piece, now, events);
    now += SILENCE;
    decoder.Expire(now, events);
    EXPECT_FALSE(decoder.Deadline().has_value()) << "something still held after a silence";
  }
  return events;
}

// A read and the time since the one before.
struct TimedRead {
  std::uint64_t afterMs;
  std::string bytes;
};

std::vector<KeyEvent> DecodeTimed(const std::vector<TimedRead>& reads,
                                  const TypedCharset& charset = {}) {
  KeyDecoder decoder(XtermKeys(), charset);
  std::vector<KeyEvent> events;
  std::uint64_t now = 1000 * MS;
  for (const TimedRead& read : reads) {
    now += read.afterMs * MS;
    // The host settles what is held at its deadline, before the next read comes.
    if (std::optional<std::uint64_t> due = decoder.Deadline(); due && *due <= now) {
      // Expire gets the deadline itself and not `now`, the moment at which the host's wait would
      // have ended. A deadline that falls exactly on the next read counts as reached, so held
      // bytes are settled before the new ones are fed.
      decoder.Expire(*due, events);
    }
    decoder.Feed(read.bytes, now, events);
  }
  // Settles what the last read left held, so that a lone Esc at the end of a case still appears as
  // a key.
  decoder.Expire(now + SILENCE, events);
  return events;
}

// `bytes` one at a time, `gapMs` apart, as a slow link delivers them.
std::vector<TimedRead> ByteAfterByte(std::string_view bytes, std::uint64_t firstAfterMs,
                                     std::uint64_t gapMs) {
  std::vector<TimedRead> reads;
  for (char byte : bytes) {
    // Only the first byte waits `firstAfterMs`: "[A" with 300 and 8 becomes "[" after 300 ms and
    // "A" 8 ms later.
    reads.push_back({reads.empty() ? firstAfterMs : gapMs, std::string(1, byte)});
  }
  return reads;
}

std::vector<TimedRead> Then(std::vector<TimedRead> reads, const std::vector<TimedRead>& more) {
  // Times are relative to the read before, so the added reads need no adjusting.
  reads.insert(reads.end(), more.begin(), more.end());
  return reads;
}

TEST(KeyDecoder, TakesOnlyKeysAndDropsTheTerminalsReplies) {
  const KeyEvent C = Pc('C', 0x2E), X = Pc('x', 0x2D), ENTER = Pc(13, 0x1C), ESC = Pc(27, 1);
  const KeyEvent UP = Pc(0, 72), LEFT = Pc(0, 75);
  // The introducer followed by as many bytes as the decoder will swallow. The x appended in the
  // case is the first byte past that bound and must come out as a key.
  const std::string longString = "\x1b]" + std::string(MAX_TERMINAL_STRING, '0');
  // Several rows look alike but differ in one condition. ESC [ 1 ; 2 R is in the key table and so
  // is Shift+F3, while ESC [ 12 ; 40 R is not and goes as a cursor position report. ESC P or ESC ]
  // with no string behind it is an Alt key. ESC [ M takes three more bytes with it, even E0 and
  // FF, which could not be UTF-8. A LF or NUL after CR belongs to the same Enter; a reply in
  // between does not change that, but a key does.
  const DecoderCase CASES[] = {
      {"device attributes, then C", {"\x1b[?64;1;2cC"}, {C}},
      {"secondary device attributes", {"\x1b[>41;380;0c"}, {}},
      {"cursor position report", {"\x1b[12;40R"}, {}},
      {"a key of the report's form", {"\x1b[1;2R"}, {Pc(0, 86)}},
      {"focus in and out", {"\x1b[I\x1b[O"}, {}},
      {"mode report", {"\x1b[?2004;2$y"}, {}},
      {"window report", {"\x1b[8;25;80t"}, {}},
      {"a sequence with intermediates", {"\x1b[0 q"}, {}},
      {"OSC to BEL", {"\x1b]11;rgb:0000/0000/0000\ax"}, {X}},
      {"OSC to ST", {"\x1b]10;rgb:ffff/ffff/ffff\x1b\\x"}, {X}},
      {"DCS", {"\x1bP1$r0m\x1b\\"}, {}},
      {"APC, PM and SOS", {"\x1b_Gi=1;OK\x1b\\\x1b^p\x1b\\\x1bXs\x1b\\"}, {}},
      {"a string cut short by a key", {"\x1b]0;t\x1b[A"}, {UP}},
      {"an unterminated string swallows no more than its bound", {longString + "x"}, {X}},
      {"paste markers go, the text stays", {"\x1b[200~x\r\x1b[201~"}, {X, ENTER}},
      {"a character around a reply", {"\xc3", "\x1b[I", "\xa9"}, {Pc(0x82, 0)}},
      {"Alt+Q, Alt+P, Alt+A, Alt+L",
       {"\x1bq\x1bP\x1b"
        "a\x1bL"},
       {Pc(0, 16), Pc(0, 25), Pc(0, 30), Pc(0, 38)}},
      {"Alt+Z, Alt+M, Alt+X, Alt+E",
       {"\x1bz\x1bm\x1bX\x1b"
        "e"},
       {Pc(0, 44), Pc(0, 50), Pc(0, 45), Pc(0, 18)}},
      {"Alt+1, Alt+0, Alt+-, Alt+=",
       {"\x1b"
        "1\x1b"
        "0\x1b-\x1b="},
       {Pc(0, 120), Pc(0, 129), Pc(0, 130), Pc(0, 131)}},
      {"Alt+! is Alt+1", {"\x1b!"}, {Pc(0, 120)}},
      {"Alt+[ and Alt+O alone", {"\x1b[", "\x1bO"}, {Pc(0, 0x1A), Pc(0, 24)}},
      {"Alt and a string's introducer alone", {"\x1b]"}, {Pc(0, 0x1B)}},
      {"a lone Esc", {"\x1b"}, {ESC}},
      {"Esc, then x after the delay", {"\x1b", "x"}, {ESC, X}},
      {"Esc and a control character", {"\x1b\t"}, {ESC, Pc(9, 0x0F)}},
      {"Alt+Backspace as DEL and as BS, Alt+Enter",
       {"\x1b\x7f\x1b\x08\x1b\r"},
       {Pc(0, 0x0E), Pc(0, 0x0E), Pc(0, 0x1C)}},
      {"Alt+Enter as telnet spells it",
       {"\x1b\r\n\x1b\r", std::string("\0", 1)},
       {Pc(0, 0x1C), Pc(0, 0x1C)}},
      {"old-form mouse reports", {"\x1b[M D%\x1b[M#\xe0\xffx"}, {X}},
      {"a mouse report cut short by the delay", {"\x1b[M ", "x"}, {X}},
      {"the keypad in application mode",
       {"\x1bOp\x1bOq\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw\x1bOx\x1bOy"},
       {Pc('0', 0x52), Pc('1', 0x4F), Pc('2', 0x50), Pc('3', 0x51), Pc('4', 0x4B), Pc('5', 0x4C),
        Pc('6', 0x4D), Pc('7', 0x47), Pc('8', 0x48), Pc('9', 0x49)}},
      {"the keypad's point, Enter and signs",
       {"\x1bOn\x1bOM\x1bOl\x1bOk\x1bOm\x1bOj\x1bOo"},
       {Pc('.', 0x53), ENTER, Pc('+', 0x4E), Pc('+', 0x4E), Pc('-', 0x4A), Pc('*', 0x37),
        Pc('/', 0x35)}},
      {"Ctrl+Z is no key", {"x\x1ax"}, {X, SUSPEND, X}},
      {"Esc before an arrow", {"\x1b\x1b[A"}, {ESC, UP}},
      {"both arrow forms", {"\x1b[A\x1bOA\x1b[D\x1bOD"}, {UP, UP, LEFT, LEFT}},
      {"a key's beginning cut short", {"\x1b[2x"}, {}},
      {"CR LF, CR NUL", {"\r\n\r", std::string("\0", 1)}, {ENTER, ENTER}},
      {"CR CR", {"\r\r"}, {ENTER, ENTER}},
      {"LF alone", {"\n"}, {Pc(10, 0x1C)}},
      {"CR, a reply, LF", {"\r\x1b[?1;2c\n"}, {ENTER}},
      {"CR, a key, LF", {"\r\x1b[A\n"}, {ENTER, UP, Pc(10, 0x1C)}},
  };
  for (const DecoderCase& c : CASES) {
    // Each piece here is followed by a full silence, so these rows test what the bytes mean and
    // not how they are timed.
    EXPECT_EQ(DecodePieces(c.pieces), c.events) << c.name;
  }
}

struct TimedCase {
  const char* name;
  std::vector<TimedRead> reads;
  std::vector<KeyEvent> events;
};

// What a link delivers of one write stays whole: in one read, or beginning in a later read
// after an Esc that came alone and then byte after byte.
TEST(KeyDecoder, TakesTheRestOfASequenceWholeAsALinkDeliversIt) {
  const KeyEvent X = Pc('x', 0x2D), UP = Pc(0, 72);
  // Written without its Esc, which the cases send as a read of its own.
  const std::string COLOUR_REPLY = "]11;rgb:0000/0000/0000\a";
  // At ten bits to a byte, 1200 bit/s is about 8 ms a byte. The colour reply has 23 bytes, so when
  // its first byte comes 400 ms after the Esc, its last comes 22 × 8 = 176 ms later, at 576 ms. It
  // must still be dropped whole, since the time allowed runs anew from each byte. The x sent 150
  // ms after a reply proves that the decoder has finished with it and takes keys again.
  const TimedCase CASES[] = {
      {"an arrow 300 ms after its Esc", {{0, "\x1b"}, {300, "[A"}}, {UP}},
      {"an arrow 30 ms after its Esc", {{0, "\x1b"}, {30, "[A"}}, {UP}},
      {"an arrow byte after byte at 1200 bit/s", {{0, "\x1b"}, {8, "["}, {8, "A"}}, {UP}},
      {"an arrow's rest 400 ms late, byte after byte", {{0, "\x1b"}, {400, "["}, {8, "A"}}, {UP}},
      {"an arrow cut after its bracket, the rest at once", {{0, "\x1b["}, {5, "A"}}, {UP}},
      {"a device attributes reply 300 ms after its Esc",
       {{0, "\x1b"}, {300, "[?64;1;2c"}, {150, "x"}},
       {X}},
      {"a cursor position report 400 ms after its Esc", {{0, "\x1b"}, {400, "[12;40R"}}, {}},
      {"a colour reply 250 ms after its Esc", {{0, "\x1b"}, {250, COLOUR_REPLY}}, {}},
      // Each byte comes within the gap of the one before, though the whole takes far longer.
      {"a colour reply at 1200 bit/s after its Esc came alone",
       Then(Then({{0, "\x1b"}}, ByteAfterByte(COLOUR_REPLY, 300, 8)), {{150, "x"}}),
       {X}},
      // The Esc delay counts until the rest begins; then each byte needs only its gap.
      {"a colour reply whose bytes end long past the Esc delay",
       Then(Then({{0, "\x1b"}}, ByteAfterByte(COLOUR_REPLY, 400, 8)), {{150, "x"}}),
       {X}},
      {"a reply at 1200 bit/s, Esc and all",
       Then(ByteAfterByte("\x1b[?64;1;2c", 0, 8), {{150, "x"}}),
       {X}},
      {"a keypad key 200 ms after its Esc", {{0, "\x1b"}, {200, "Oq"}}, {Pc('1', 0x4F)}},
      {"a mouse report in pieces", {{0, "\x1b[M"}, {5, " D"}, {5, "%"}, {150, "x"}}, {X}},
      {"a character around a reply in pieces",
       {{0, "\xc3"}, {100, "\x1b"}, {200, "[I"}, {100, "\xa9"}},
       {Pc(0x82, 0)}},
  };
  for (const TimedCase& c : CASES) {
    EXPECT_EQ(DecodeTimed(c.reads), c.events) << c.name;
  }
}

// A person types one key at a time, 80 ms or more apart: after an Esc, those are keys.
TEST(KeyDecoder, KeysTypedAfterAnEscAreKeys) {
  const KeyEvent ESC = Pc(27, 1), ENTER = Pc(13, 0x1C), X = Pc('x', 0x2D);
  const KeyEvent O = Pc('O', 0x18), S = Pc('s', 0x1F), L = Pc('l', 0x26), B = Pc('B', 0x30);
  const KeyEvent OPEN = Pc('[', 0x1A), CLOSE = Pc(']', 0x1B), M = Pc('M', 0x32);
  // The same bytes change meaning with their spacing. "Oq" in one read after an Esc is a keypad
  // key in the test above, but here O and s come 120 ms apart, so the wait for the rest runs out
  // and they are Esc, O and s. The gap allowed therefore has to be longer than the 8 ms of the
  // slow link and no longer than the 90 ms between O and l. Esc and x make Alt+X only within one
  // read; an x read 300 ms later is a key of its own, though the Esc delay has not yet passed.
  const TimedCase CASES[] = {
      {"Esc, then B", {{0, "\x1b"}, {200, "B"}}, {ESC, B}},
      {"Esc, then O and s", {{0, "\x1b"}, {80, "O"}, {120, "s"}}, {ESC, O, S}},
      {"Esc, then O, l and s", {{0, "\x1b"}, {350, "O"}, {90, "l"}, {90, "s"}}, {ESC, O, L, S}},
      {"Esc, then [, x and ]",
       {{0, "\x1b"}, {150, "["}, {150, "x"}, {150, "]"}},
       {ESC, OPEN, X, CLOSE}},
      {"Esc, then Enter 50 ms later", {{0, "\x1b"}, {50, "\r"}}, {ESC, ENTER}},
      {"Esc, then Backspace", {{0, "\x1b"}, {100, "\x7f"}}, {ESC, Pc(8, 0x0E)}},
      {"Esc, then x 300 ms later", {{0, "\x1b"}, {300, "x"}}, {ESC, X}},
      {"Esc, then an arrow", {{0, "\x1b"}, {200, "\x1b[A"}}, {ESC, Pc(0, 72)}},
      {"Esc alone", {{0, "\x1b"}}, {ESC}},
      {"Alt+X in one read", {{0, "\x1bx"}, {100, "x"}}, {Pc(0, 45), X}},
      {"Alt+[, then A", {{0, "\x1b["}, {300, "A"}}, {Pc(0, 0x1A), Pc('A', 0x1E)}},
      {"Alt+[, then M and three keys",
       {{0, "\x1b["}, {150, "M"}, {150, "x"}, {150, "x"}, {150, "x"}},
       {Pc(0, 0x1A), M, X, X, X}},
      {"Alt+], then keys and Enter",
       {{0, "\x1b]"}, {150, "x"}, {150, "\r"}},
       {Pc(0, 0x1B), X, ENTER}},
      {"Alt+Shift+P, then a key", {{0, "\x1bP"}, {100, "x"}}, {Pc(0, 25), X}},
      {"Alt+Shift+X, then a key", {{0, "\x1bX"}, {100, "x"}}, {Pc(0, 45), X}},
      {"Alt+_, then a key", {{0, "\x1b_"}, {100, "x"}}, {Pc(0, 130), X}},
      {"a string begun in one read holds no key typed after it",
       {{0, "\x1b]0;ti"}, {150, "x"}, {150, "\r"}},
       {X, ENTER}},
  };
  for (const TimedCase& c : CASES) {
    EXPECT_EQ(DecodeTimed(c.reads), c.events) << c.name;
  }
}

TEST(KeyDecoder, SaysWhenWhatItHoldsIsSettled) {
  // The third argument is the Esc delay in milliseconds. It is given here so that the expected
  // times do not move with the default: an Esc read at 1000 ms is due at 1500 ms.
  KeyDecoder decoder(XtermKeys(), {}, 500);
  std::vector<KeyEvent> events;
  EXPECT_FALSE(decoder.Deadline().has_value());
  decoder.Feed("a\x1b", 1000 * MS, events);
  ASSERT_EQ(decoder.Deadline(), 1500 * MS) << "Esc alone waits the Esc delay";
  decoder.Expire(1499 * MS, events);
  EXPECT_EQ(events, std::vector<KeyEvent>{Pc('a', 0x1E)}) << "nothing settled before its time";
  // This comes within the Esc delay and can begin a sequence, so the Esc stays held with it. The
  // deadline changes from the Esc delay to the much shorter gap, counted from this read.
  decoder.Feed("[", 1200 * MS, events);
  ASSERT_EQ(decoder.Deadline(), 1200 * MS + REST_GAP_NS) << "the rest's next byte comes at once";
  decoder.Feed("1", 1210 * MS, events);
  ASSERT_EQ(decoder.Deadline(), 1210 * MS + REST_GAP_NS) << "counted from the last byte";
  decoder.Expire(1210 * MS + REST_GAP_NS, events);
  // No sequence was completed, so the held bytes come out one by one as the keys Esc, [ and 1, in
  // the order they were read. The `a` is there from the first read, as events are added to the
  // same list.
  EXPECT_EQ(events, (std::vector<KeyEvent>{Pc('a', 0x1E), Pc(27, 1), Pc('[', 0x1A), Pc('1', 2)}));
  EXPECT_FALSE(decoder.Deadline().has_value());
}

struct TypedCase {
  const char* name;
  // Null when the variable is not set.
  const char* setting;  // GRIVELHOLM_CHARSET
  const char* codeset;  // the locale's
  std::string typed;
  std::vector<KeyEvent> events;
};

TEST(KeyDecoder, ReadsTypedBytesInTheTerminalsCharset) {
  const KeyEvent J = Pc('J', 0x24), N = Pc('n', 0x31), X = Pc('x', 0x2D), ESC = Pc(27, 1);
  // A setting of cp437 or utf-8 wins over the locale, whereas "ascii" leaves the typed bytes to
  // the locale's codeset. An ASCII locale and a set that the C library does not know are read as
  // UTF-8. Whatever the charset, the result is in code page 437: Latin-1's F6 is ö and becomes
  // 0x94. In Shift_JIS the 5C after 83 is half of a character and must not appear as a backslash.
  // A byte without a character in its set, such as FF in EUC-JP, adds no event, while a character
  // that only the code page lacks gives UNHELD.
  const TypedCase CASES[] = {
      {"code page 437 as set, Ç first",
       "cp437",
       "UTF-8",
       "\x80J\x94n\xdb",
       {Pc(0x80, 0), J, Pc(0x94, 0), N, Pc(0xDB, 0)}},
      {"code page 437 over a Latin-1 locale", "CP437", "ISO-8859-1", "\xe9", {Pc(0xE9, 0)}},
      {"UTF-8 as set, over a Latin-1 locale", "utf-8", "ISO-8859-1", "\xc3\xa9", {Pc(0x82, 0)}},
      {"Latin-1", nullptr, "ISO-8859-1", "J\xf6n\xe9", {J, Pc(0x94, 0), N, Pc(0x82, 0)}},
      {"Latin-1 with an ASCII screen", "ascii", "ISO-8859-1", "\xe9", {Pc(0x82, 0)}},
      {"Latin-1 by glibc's short name", nullptr, "iso88591", "\xe9", {Pc(0x82, 0)}},
      {"Latin-1's signs the code page lacks",
       nullptr,
       "ISO-8859-1",
       "\xa4\xc3x",
       {UNHELD, UNHELD, X}},
      {"Windows-1252's euro sign", nullptr, "CP1252", "\x80\x81\xe9", {UNHELD, Pc(0x82, 0)}},
      {"KOI8-R's letters and lines", nullptr, "KOI8-R", "\xc1\x80", {UNHELD, Pc(0xC4, 0)}},
      {"UTF-8", nullptr, "UTF-8", "\xc3\xa9\xe9x", {Pc(0x82, 0), X}},
      {"UTF-8's euro sign, a CJK character, an emoji",
       nullptr,
       "UTF-8",
       "\xe2\x82\xac\xe4\xb8\xad\xf0\x9f\x98\x80",
       {UNHELD, UNHELD, UNHELD}},
      {"an ASCII locale reads UTF-8", nullptr, "ANSI_X3.4-1968", "\xc3\xa9", {Pc(0x82, 0)}},
      {"EUC-JP's hiragana, degree sign and ASCII",
       nullptr,
       "EUC-JP",
       "\xa4\xa2\xa1\xebx",
       {UNHELD, Pc(0xF8, 0), X}},
      {"Shift_JIS's katakana, whose second byte is a backslash's",
       nullptr,
       "SHIFT_JIS",
       "\x83\x5c\x82\xa0x",
       {UNHELD, UNHELD, X}},
      {"a byte EUC-JP has no character for", nullptr, "EUC-JP", "\xffx", {X}},
      {"a set the C library lacks reads UTF-8", nullptr, "no-such-set", "\xc3\xa9", {Pc(0x82, 0)}},
      {"a key between the bytes of Latin-1 text",
       nullptr,
       "ISO-8859-1",
       "\xe9\x1b\xe9",
       {Pc(0x82, 0), ESC, Pc(0x82, 0)}},
  };
  for (const TypedCase& c : CASES) {
    EXPECT_EQ(DecodePieces({c.typed}, ChooseTypedCharset(c.setting, c.codeset)), c.events)
        << c.name;
  }
}

// A door's caller types code page 437 bytes, or UTF-8 from a terminal that sends it.
TEST(KeyDecoder, ADoorsCallerTypesUtf8OrCodePageBytes) {
  const KeyEvent X = Pc('x', 0x2D), OE = Pc(0x94, 0);
  const TypedCharset DOOR{TypedCharset::Kind::Cp437OrUtf8, {}, {}};
  // Bytes that form a valid UTF-8 character in time are that character; otherwise each one stands
  // for itself in code page 437 and none is lost. C3 and B6 read together or 5 ms apart are ö, but
  // 150 ms apart they are two characters. E2 82 AC is a valid euro sign, so it gives a single
  // UNHELD and not three code page characters.
  const TimedCase CASES[] = {
      {"UTF-8's ö", {{0, "J\xc3\xb6ns"}}, {Pc('J', 0x24), OE, Pc('n', 0x31), Pc('s', 0x1F)}},
      {"code page bytes, Ç first", {{0, "\x80\x94\xdb"}}, {Pc(0x80, 0), OE, Pc(0xDB, 0)}},
      {"a lead byte and a letter", {{0, "\xc3x"}}, {Pc(0xC3, 0), X}},
      {"UTF-8 the code page lacks", {{0, "\xe2\x82\xacx"}}, {UNHELD, X}},
      {"a lead byte, its continuation typed later",
       {{0, "\xc3"}, {150, "\xb6"}},
       {Pc(0xC3, 0), Pc(0xB6, 0)}},
      {"a character byte after byte", {{0, "\xc3"}, {5, "\xb6"}}, {OE}},
      {"a lead byte alone", {{0, "\xe2"}}, {Pc(0xE2, 0)}},
      {"no valid sequence",
       {{0, "\xc0\x80\xe0\x80x"}},
       {Pc(0xC0, 0), Pc(0x80, 0), Pc(0xE0, 0), Pc(0x80, 0), X}},
      {"a lead byte before an arrow", {{0, "\xc3\x1b[A"}}, {Pc(0xC3, 0), Pc(0, 72)}},
  };
  for (const TimedCase& c : CASES) {
    EXPECT_EQ(DecodeTimed(c.reads, DOOR), c.events) << c.name;
  }
}

TEST(EscapeDelayMs, TakesEscdelayWhenItIsAWholeNumberOfMilliseconds) {
  const struct {
    const char* setting;
    int ms;
  } CASES[] = {
      {nullptr, DEFAULT_ESCAPE_DELAY_MS},
      {"", DEFAULT_ESCAPE_DELAY_MS},
      {"0", 0},
      {"25", 25},
      {"1000", 1000},
      {"10000", MAX_ESCAPE_DELAY_MS},
      {"10001", MAX_ESCAPE_DELAY_MS},
      {"99999999999999999999999", MAX_ESCAPE_DELAY_MS},
      {"-1", DEFAULT_ESCAPE_DELAY_MS},
      {"abc", DEFAULT_ESCAPE_DELAY_MS},
      {"25ms", DEFAULT_ESCAPE_DELAY_MS},
      {" 25", DEFAULT_ESCAPE_DELAY_MS},
      {"+25", DEFAULT_ESCAPE_DELAY_MS},
      {"2.5", DEFAULT_ESCAPE_DELAY_MS},
  };
  for (const auto& c : CASES) {
    // Streaming a null `const char*` is not allowed, so the unset case is given a word to print.
    EXPECT_EQ(EscapeDelayMs(c.setting), c.ms) << (c.setting != nullptr ? c.setting : "unset");
  }
  // Long enough for a slow link, short enough that Esc acts within 0.6 s.
  EXPECT_GE(DEFAULT_ESCAPE_DELAY_MS, 500);
  EXPECT_LE(DEFAULT_ESCAPE_DELAY_MS, 600);
}

// A door's caller presses Enter as their telnet client spells it: CR LF, CR NUL, or LF.
TEST(KeyDecoder, InADoorABareLineFeedIsEnter) {
  const KeyEvent A = Pc('a', 0x1E), ENTER = Pc(13, 0x1C), UP = Pc(0, 72);
  // One decoder must keep both rules: LF is an Enter of its own, yet the LF or NUL behind a CR
  // adds none. The memory of the CR outlasts a silence, so "\r" and "\n" in separate pieces are
  // still one Enter, while CR LF LF is two.
  const DecoderCase CASES[] = {
      {"LF alone", {"\n"}, {ENTER}},
      {"between letters", {"a\na"}, {A, ENTER, A}},
      {"LF LF", {"\n\n"}, {ENTER, ENTER}},
      {"CR LF, CR NUL", {"\r\n\r", std::string("\0", 1)}, {ENTER, ENTER}},
      {"CR LF split", {"\r", "\n"}, {ENTER}},
      {"CR LF LF", {"\r\n\n"}, {ENTER, ENTER}},
      {"a key, LF", {"\x1b[A\n"}, {UP, ENTER}},
  };
  for (const DecoderCase& c : CASES) {
    KeyDecoder decoder(XtermKeys());
    // Has to come before the first Feed of the case. Without it a bare LF gives Pc(10, 0x1C), as
    // "LF alone" does in the earlier table.
    decoder.SetLineFeedIsEnter(true);
    std::vector<KeyEvent> events;
    std::uint64_t now = 0;
    for (const std::string& piece : c.pieces) {
      decoder.Feed(piece, now, events);
      now += SILENCE;
      decoder.Expire(now, events);
    }
    EXPECT_EQ(events, c.events) << c.name;
  }
}

// The host's own key table and reading, on the slave side of a pseudo-terminal. It runs in a
// child process, so that the terminfo layer's state stays out of the tests after it.
class PtyDecoder {
 public:
  PtyDecoder() {
    // A failure here ends the child at once. The parent then receives fewer lines than there are
    // cases, which its size check reports.
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) _exit(90);
    // Raw, as the host takes its terminal.
    termios modes{};
    if (tcgetattr(slave_, &modes) != 0) _exit(91);
    // In the default line mode the terminal driver would hold bytes back until a line end, turn CR
    // into LF and make a signal of Ctrl+C, so the decoder would never see the bytes as they were
    // sent.
    cfmakeraw(&modes);
    if (tcsetattr(slave_, TCSANOW, &modes) != 0) _exit(92);
    keys_ = TerminalDescription::FromTerminfo("xterm-256color", slave_).Keys();
  }

  // The keys of `bursts`, each read on its own once all its bytes have reached the slave
  // side, as the host reads when the terminal has become readable; as text.
  std::string Decode(const std::vector<std::string>& bursts) {
    // A decoder for each call keeps held bytes from reaching the next case. The pseudo-terminal is
    // shared by the cases, which is why Decode also insists below that nothing is left unread.
    KeyDecoder decoder(keys_);
    std::vector<KeyEvent> events;
    std::uint64_t now = 0;
    for (const std::string& burst : bursts) {
      if (write(master_, burst.data(), burst.size()) != static_cast<ssize_t>(burst.size())) {
        return "write failed";
      }
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      // A write to the master side need not be readable on the slave side at once. Reading too
      // early could split a burst, and the split would change what its bytes mean. The ten seconds
      // only keep a stuck terminal from hanging the child.
      while (Unread() < static_cast<int>(burst.size()) &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      ReadKeys(slave_, decoder, SIZE_MAX, now, events);
      if (Unread() != 0) return "bytes left unread";
      // `now` is the decoder's clock, not the real one used for the wait above, so a slow machine
      // does not alter the result.
      now += SILENCE;  // the next burst comes after a pause
      decoder.Expire(now, events);
    }
    return Text(events);
  }

  // Both sides use this form: the child for what it decoded, the parent for what it expects, since
  // only text passes through the pipe. An event becomes its kind, character and scan code in
  // braces, without a newline, because a newline separates the cases.
  static std::string Text(const std::vector<KeyEvent>& events) {
    std::string text;
    for (const KeyEvent& event : events) {
      text += "{" + std::to_string(static_cast<int>(event.kind)) + " " +
              std::to_string(event.key.character) + " " + std::to_string(event.key.scanCode) + "}";
    }
    return text;
  }

 private:
  int Unread() const {
    int count = 0;
    // Asks how many bytes are waiting without taking them. If the call fails, the count stays 0.
    ioctl(slave_, FIONREAD, &count);
    return count;
  }

  int master_ = -1;
  int slave_ = -1;
  KeyTable keys_;
};

// Decodes each case in a child process; one line of text per case.
std::vector<std::string> DecodeInChild(const std::vector<std::vector<std::string>>& cases) {
  int report[2];
  if (pipe(report) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    PtyDecoder decoder;
    for (const std::vector<std::string>& bursts : cases) {
      std::string line = decoder.Decode(bursts) + "\n";
      if (write(report[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        _exit(94);
      }
    }
    // The child must not return from here, or it would go on to run the rest of the tests as a
    // second test process. _exit also skips the exit handlers and output buffers it inherited from
    // the parent.
    _exit(0);
  }
  // The parent has to give up its own copy of the writing end: as long as one is open, read would
  // not report the end of the data after the child has ended.
  close(report[1]);
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    pollfd ready{report[0], POLLIN, 0};
    if (std::chrono::steady_clock::now() > deadline) break;
    // Waits at most 100 ms at a time, so the deadline is checked again even when the child writes
    // nothing.
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    ssize_t got = read(report[0], buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(report[0]);
  kill(pid, SIGKILL);  // only when it overran the deadline; else it has ended already
  // Collects the ended child so that it does not linger as a zombie. Its status is not looked at.
  waitpid(pid, nullptr, 0);
  std::vector<std::string> lines;
  // Takes only lines that end in a newline. One cut off because the child was stopped is left out,
  // and the number of lines then shows it.
  for (std::size_t start = 0, end = 0; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

struct BurstCase {
  const char* name;
  std::vector<std::string> bursts;
  std::vector<KeyEvent> events;
};

TEST(KeyDecoding, FunctionKeysAndCharactersAsTheHostReadsThem) {
  const KeyEvent UP = Pc(0, 72), DOWN = Pc(0, 80), F1 = Pc(0, 59);
  // The first case writes E9 in octal because a \x escape would take the letters a, b and c as
  // further hex digits. In the case of the arrow inside a character, the key drops the unfinished
  // E2 96, so the 92 after it has no start and vanishes, and k is read as usual.
  const BurstCase CASES[] = {
      {"a byte that is no UTF-8, then keys",
       {"\351abc\r" /* 0xE9, then abc */},
       {Pc('a', 0x1E), Pc('b', 0x30), Pc('c', 0x2E), Pc(13, 0x1C)}},
      {"a stray byte, then an arrow", {"\xff\x1b[B"}, {DOWN}},
      {"characters of the upper half", {"\xc3\xa9\xe2\x96\x92"}, {Pc(0x82, 0), Pc(0xB1, 0)}},
      {"a character split across reads", {"\xc3", "\xa9!"}, {Pc(0x82, 0), Pc('!', 0x02)}},
      {"a character in three reads", {"\xe2", "\x96", "\x92x"}, {Pc(0xB1, 0), Pc('x', 0x2D)}},
      {"an arrow between the bytes of a character",
       {"\xe2\x96", "\x1bOB\x92k"},
       {DOWN, Pc('k', 0x25)}},
      {"a character with no glyph of code page 437",
       {"\xf0\x9f\x98\x80z"},
       {UNHELD, Pc('z', 0x2C)}},
      {"cursor keys in both forms, and F1", {"\x1b[A\x1bOA\x1bOP"}, {UP, UP, F1}},
      {"Backspace, Ctrl+C and a lone Esc", {"\x7f\x03\x1b"}, {Pc(8, 0x0E), BREAK, Pc(27, 0x01)}},
      {"a reply among keys, Alt+X, CR LF",
       {"a\x1b[?64;1;2cb\x1bx\r\n"},
       {Pc('a', 0x1E), Pc('b', 0x30), Pc(0, 45), Pc(13, 0x1C)}},
      {"Esc, then a key after the Esc delay", {"\x1b", "x"}, {Pc(27, 0x01), Pc('x', 0x2D)}},
      {"the keypad in application mode, though terminfo names some keys Home and End",
       {"\x1bOq\x1bOs\x1bOw\x1bOy\x1bOu\x1bOM\x1bOk"},
       {Pc('1', 0x4F), Pc('3', 0x51), Pc('7', 0x47), Pc('9', 0x49), Pc('5', 0x4C), Pc(13, 0x1C),
        Pc('+', 0x4E)}},
      {"an old-form mouse report", {"\x1b[M D%z"}, {Pc('z', 0x2C)}},
      {"PuTTY's Home, End and F1, which xterm's description lacks",
       {"\x1b[1~\x1b[4~\x1b[11~"},
       {Pc(0, 71), Pc(0, 79), F1}},
      {"a mouse report, though terminfo names its start a key",
       {"\x1b[<0;12;5Mz"},
       {Pc('z', 0x2C)}},
  };
  std::vector<std::vector<std::string>> bursts;
  for (const BurstCase& c : CASES) bursts.push_back(c.bursts);
  // One child decodes all the cases, in order, so line i belongs to case i.
  const std::vector<std::string> decoded = DecodeInChild(bursts);
  // Must hold before the loop, which indexes CASES by the lines received; fewer lines mean that
  // the child failed or ran out of time.
  ASSERT_EQ(decoded.size(), std::size(CASES));
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    EXPECT_EQ(decoded[i], PtyDecoder::Text(CASES[i].events)) << CASES[i].name;
  }
}

TEST(TerminalDescription, ABulletinBoardsTerminalHasTheKeysBbsTerminalsSend) {
  const TerminalDescription bbs = TerminalDescription::BbsTerminal();
  EXPECT_FALSE(bbs.Capability("cup").empty());
  EXPECT_TRUE(bbs.Capability("acsc").empty()) << "no line-drawing set: the code page draws lines";
  EXPECT_TRUE(bbs.Capability("smkx").empty());
  KeyDecoder decoder(bbs.Keys());
  std::vector<KeyEvent> events;
  // These terminals spell End as ESC [ K, PgUp as ESC [ V, PgDn as ESC [ U and Insert as ESC [ @.
  // Home and End are also taken in the numbered forms, ESC [ 1 ~ and ESC [ 4 ~, so each of them
  // appears twice in the result.
  decoder.Feed("\x1b[H\x1b[K\x1b[V\x1b[U\x1b[@\x1bOP\x1b[A\x1b[1~\x1b[4~", 0, events);
  EXPECT_EQ(events, (std::vector<KeyEvent>{Pc(0, 71), Pc(0, 79), Pc(0, 73), Pc(0, 81), Pc(0, 82),
                                           Pc(0, 59), Pc(0, 72), Pc(0, 71), Pc(0, 79)}));
}

TEST(DrawnAsXterm, NamesTheTerminalsThatAreXtermsInAllTheProgramUses) {
  // Any name that begins with "xterm-" counts, as "xterm-anything" shows.
  for (const char* term : {"xterm-kitty", "foot", "foot-direct", "alacritty", "wezterm",
                           "xterm-ghostty", "ghostty", "xterm-anything"}) {
    EXPECT_TRUE(DrawnAsXterm(term)) << term;
  }
  // Plain "xterm" has no hyphen and is not among them. "footloose" shows that "foot" has to be the
  // whole name or be followed by a hyphen, as in "foot-direct"; a shared beginning is not enough.
  for (const char* term : {"xterm", "pc3", "dumb", "footloose", "screen", "vt220", ""}) {
    EXPECT_FALSE(DrawnAsXterm(term)) << term;
  }
}

}  // namespace
}  // namespace grivelholm::platform::host
