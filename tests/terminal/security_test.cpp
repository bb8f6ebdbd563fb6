// A screen file is data: whatever escape sequences it holds, only the renderer's own
// sequences may reach the real terminal.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/program_fixture.h"

namespace grivelholm::terminal {
namespace {

// Sequences a terminal acts on beyond drawing: titles, clipboard, links, device reports,
// mode changes, resets, C1 controls, printer and character-set switches.
const char* const HOSTILE_SEQUENCES[] = {
    "\x1b]0;owned title\x07",
    "\x1b]52;c;ZWNobyBvd25lZA==\x07",
    "\x1b]8;;http://example.invalid/\x1b\\link\x1b]8;;\x1b\\",
    "\x1bP+q544e\x1b\\",
    "\x1bPq#0;2;0;0;0#0~~@@vv@@~~$\x1b\\",
    "\x1b_application program command\x1b\\",
    "\x1b^privacy message\x1b\\",
    "\x1b[6n",
    "\x1b[5n",
    "\x1b[c",
    "\x1b[>c",
    "\x1b[21t",
    "\x1b[8;50;132t",
    "\x1b[?1049h",
    "\x1b[?1000h",
    "\x1b[?1006h",
    "\x1b[?2004h",
    "\x1b[?25h",
    "\x1b[?5h",
    "\x1b[?3h",
    "\x1b[3;10r",
    "\x1b[5i",
    "\x1b"
    "c",
    "\x1b#8",
    "\x1b(0",
    "\x0e",
    "\x9b"
    "6n",
    "\x9d"
    "0;c1 title\x07",
    "\x90"
    "q\x9c",
};

struct Token {
  std::string text;  // the whole sequence, or the one character
  bool escape = false;
};

// Splits terminal output into escape sequences and characters (decoded as UTF-8).
std::vector<Token> Tokens(const std::string& raw) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < raw.size()) {
    const auto b = static_cast<unsigned char>(raw[i]);
    if (b == 0x1B) {
      std::size_t j = i + 1;
      if (j < raw.size() && raw[j] == '[') {
        ++j;
        while (j < raw.size() && raw[j] >= 0x20 && raw[j] <= 0x3F) ++j;
        ++j;  // the final byte
      } else {
        while (j < raw.size() && raw[j] >= 0x20 && raw[j] <= 0x2F) ++j;
        ++j;
      }
      j = std::min(j, raw.size());
      out.push_back({raw.substr(i, j - i), true});
      i = j;
      continue;
    }
    std::size_t length = b < 0xC2 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    length = std::min(length, raw.size() - i);
    out.push_back({raw.substr(i, length), false});
    i += length;
  }
  return out;
}

// What the renderer sends: cursor placement and movement, colours, the screen clear, cursor
// visibility and the keypad modes. Parameters are digits and semicolons only.
bool RendererSequence(const std::string& s) {
  if (s == "\x1b=" || s == "\x1b>") return true;
  if (s.size() < 3 || s[1] != '[') return false;
  std::string params = s.substr(2, s.size() - 3);
  const char final = s.back();
  if (!params.empty() && params[0] == '?') {
    params.erase(0, 1);
    return (final == 'h' || final == 'l') && (params == "25" || params == "1");
  }
  if (params.find_first_not_of("0123456789;") != std::string::npos) return false;
  switch (final) {
    case 'H':  // cursor position
    case 'C':  // cursor forward, over unchanged cells
    case 'm':  // colours
    case 'J':  // erase in display
      return true;
    default:
      return false;
  }
}

bool AllowedCharacter(const std::string& c) {
  const auto b = static_cast<unsigned char>(c[0]);
  if (b == '\r' || b == '\n' || b == '\b') return true;
  if (b < 0x20 || b == 0x7F) return false;
  if (b < 0x80) return true;
  // Well-formed UTF-8 only: a stray byte 0x80-0xBF is a C1 control to an 8-bit terminal.
  const std::size_t length = b >= 0xC2 && b < 0xE0   ? 2
                             : b >= 0xE0 && b < 0xF0 ? 3
                             : b >= 0xF0 && b < 0xF5 ? 4
                                                     : 0;
  if (length == 0 || c.size() != length) return false;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(c[i]) & 0xC0) != 0x80) return false;
  }
  // U+0080 to U+009F, the C1 controls, as UTF-8.
  return !(b == 0xC2 && static_cast<unsigned char>(c[1]) < 0xA0);
}

class SecurityTest : public ProgramTest {};

TEST_F(SecurityTest, EscapeSequencesInAScreenFileNeverReachTheTerminal) {
  std::string art = "\x1b[0m\x1b[2JSAFE MENU\r\n";
  for (const char* sequence : HOSTILE_SEQUENCES) art += sequence;
  art += "\r\nEND OF MENU";
  WriteFile(dir / "appansi.ans", art);

  auto s = Start();
  ASSERT_TRUE(s->WaitForScreenText("END OF MENU"));
  EXPECT_TRUE(s->ScreenContains("SAFE MENU"));
  s->Send("E");
  ASSERT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->Status()->ExitedWith(0)) << s->Status()->Describe();

  std::map<std::string, int> foreign;
  for (const Token& t : Tokens(s->Raw())) {
    if (t.escape ? !RendererSequence(t.text) : !AllowedCharacter(t.text)) ++foreign[t.text];
  }
  std::ostringstream list;
  for (const auto& [text, count] : foreign) {
    for (char ch : text) {
      const auto b = static_cast<unsigned char>(ch);
      if (b < 0x20 || b >= 0x7F) {
        list << "\\x" << std::hex << int{b} << std::dec;
      } else {
        list << ch;
      }
    }
    list << " (" << count << "x)  ";
  }
  EXPECT_TRUE(foreign.empty()) << "foreign bytes reached the terminal: " << list.str();
  // And the terminal was never made to act on them.
  EXPECT_EQ(s->Title(), "");
  EXPECT_EQ(s->Replies(), "") << "the terminal was asked for a report";
  EXPECT_TRUE(ReminderShown(*s, 7));
}

}  // namespace
}  // namespace grivelholm::terminal
