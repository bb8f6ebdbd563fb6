/*
 * Spells out control characters by taking one character at a time off the front of the view until
 * it is empty. Bytes below 0x80 are settled by their value alone; the rest go through the UTF-8
 * decoder.
 */
#include "platform/host/escaped_text.h"

#include <cstdint>
#include <cstdio>

#include "platform/ascii_case.h"
#include "platform/host/utf8.h"

namespace grivelholm::platform::host {

namespace {

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%s%0*X", prefix, digits, value);
  out += buffer;
}

}  // namespace

std::string ControlsEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text[0]);
    if (AsciiPrintable(byte)) {
      out += static_cast<char>(byte);
      text.remove_prefix(1);
      continue;
    }
    if (byte < 0x80) {
      switch (byte) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\v':
          out += "\\v";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\r':
          out += "\\r";
          break;
        case 0x1B:
          out += "\\e";
          break;
        default:
          AppendHex(out, "\\x", byte, 2);
      }
      text.remove_prefix(1);
      continue;
    }
    char32_t codePoint = 0;
    const std::size_t length = Utf8CharacterAt(text, codePoint);
    // Only the one bad byte is dropped, so decoding resumes at the very next: FF 41 gives \xFF,
    // then A.
    if (length == 0) {
      AppendHex(out, "\\x", byte, 2);
      text.remove_prefix(1);
    } else if (codePoint < 0xA0) {
      AppendHex(out, "\\u", static_cast<unsigned>(codePoint),
                4);  // a C1 control, which terminals act on too
      text.remove_prefix(length);
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return out;
}

}  // namespace grivelholm::platform::host
