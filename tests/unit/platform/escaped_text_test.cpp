#include "platform/host/escaped_text.h"

#include <gtest/gtest.h>

#include <string>

namespace grivelholm::platform::host {
namespace {

TEST(ControlsEscaped, NoByteThatATerminalActsOnIsLeft) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain ./DEAD.TXT", "plain ./DEAD.TXT"},
      {"C:\\TVK\\APP2AN.ANS", "C:\\TVK\\APP2AN.ANS"},
      {"\x1b]0;owned\a\x1b[2J", "\\e]0;owned\\a\\e[2J"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\b\t\n\v\f\r\x7f\x01", "\\b\\t\\n\\v\\f\\r\\x7F\\x01"},
      {"Gr\xc3\xb8nland \xe2\x96\x93", "Gr\xc3\xb8nland \xe2\x96\x93"},  // UTF-8 stays
      {"\xc2\x9b"
       "2J",
       "\\u009B2J"},  // C1 CSI in UTF-8
      {"\x9b"
       "2J",
       "\\x9B2J"},                                   // C1 CSI as a byte
      {"\xc3", "\\xC3"},                             // cut short
      {"\xe0\x80\xaf", "\\xE0\\x80\\xAF"},           // overlong
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // above U+10FFFF
      {"\xf0\x9f\x8e\xa8!", "\xf0\x9f\x8e\xa8!"},    // four bytes stay
      {"\xc3x\xc3\xb6", "\\xC3x\xc3\xb6"},           // a lead byte, then a letter
  };
  for (const Case& c : cases) EXPECT_EQ(ControlsEscaped(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace grivelholm::platform::host
