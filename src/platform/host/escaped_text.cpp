/*
 * Walks a string from the front, copying what may be shown and replacing the rest with escapes.
 * Each pass of the loop removes at least one byte, so it ends on any input. Bytes from 0x80 up are
 * first measured and decoded as UTF-8, and the result decides between copying the sequence whole
 * and writing a numeric escape.
 */
#include "platform/host/escaped_text.h"

#include <cstdint>
#include <cstdio>

#include "platform/ascii_case.h"

namespace grivelholm::platform::host {

namespace {

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%s%0*X", prefix, digits, value);
  out += buffer;
}

// The length of the well-formed UTF-8 sequence at the start of `text`, 0 if there is none.
std::size_t Utf8Length(std::string_view text, std::uint32_t& codePoint) {
  // Reads the first byte unchecked, so `text` must not be empty; the caller's loop condition sees
  // to that.
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  std::uint32_t lowest = 0;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1Fu;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0Fu;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07u;
    lowest = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0u) != 0x80u) return 0;
    codePoint = (codePoint << 6) | (next & 0x3Fu);
  }
  const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  // The lead byte alone can't rule out overlong forms: E0 80 80 decodes to 0, below the 0x800 a
  // three-byte sequence must reach.
  if (codePoint < lowest || codePoint > 0x10FFFF || surrogate) return 0;
  return length;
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
    std::uint32_t codePoint = 0;
    const std::size_t length = Utf8Length(text, codePoint);
    if (length == 0) {
      AppendHex(out, "\\x", byte, 2);
      // Only one byte is dropped, so a valid character right after a broken lead is still
      // recognised: C3 41 gives \xC3, then A.
      text.remove_prefix(1);
    } else if (codePoint < 0xA0) {
      AppendHex(out, "\\u", codePoint, 4);  // a C1 control, which terminals act on too
      text.remove_prefix(length);
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return out;
}

}  // namespace grivelholm::platform::host
