#include "platform/host/utf8.h"

namespace grivelholm::platform::host {

std::optional<char32_t> Utf8Assembler::Add(std::uint8_t byte) {
  if (needed_ > 0) {
    if (byte >= lowest_ && byte <= highest_) {
      value_ = (value_ << 6) | (byte & 0x3Fu);
      lowest_ = 0x80;
      highest_ = 0xBF;
      if (--needed_ == 0) return value_;
      return std::nullopt;
    }
    // Cut short: the unfinished character goes, and this byte is read afresh.
    needed_ = 0;
  }
  lowest_ = 0x80;
  highest_ = 0xBF;
  if (byte < 0x80) return byte;
  if (byte >= 0xC2 && byte <= 0xDF) {
    needed_ = 1;
    value_ = byte & 0x1Fu;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    needed_ = 2;
    value_ = byte & 0x0Fu;
    if (byte == 0xE0) lowest_ = 0xA0;   // else overlong
    if (byte == 0xED) highest_ = 0x9F;  // else a surrogate
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    needed_ = 3;
    value_ = byte & 0x07u;
    if (byte == 0xF0) lowest_ = 0x90;   // else overlong
    if (byte == 0xF4) highest_ = 0x8F;  // else above U+10FFFF
  }
  // Anything else (a continuation byte with nothing to continue, C0 and C1, which only start
  // overlong forms, F5 and up) is dropped on its own.
  return std::nullopt;
}

std::size_t Utf8CharacterAt(std::string_view text, char32_t& codePoint) {
  Utf8Assembler utf8;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<std::uint8_t>(text[at]);
    if (at > 0 && !utf8.Continues(byte)) return 0;
    if (const std::optional<char32_t> done = utf8.Add(byte)) {
      codePoint = *done;
      return at + 1;
    }
    if (!utf8.Unfinished()) return 0;
  }
  return 0;
}

}  // namespace grivelholm::platform::host
