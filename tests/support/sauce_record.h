// The metadata that scene art carries after its end-of-file mark, built for tests: the
// 128-byte SAUCE record and the 64-byte lines of a comment block.
#pragma once

#include <cstdint>
#include <string>

namespace grivelholm::testing {

inline constexpr std::uint8_t SAUCE_CHARACTER_FILE = 1;
inline constexpr std::uint8_t SAUCE_NON_BLINK = 0x01;  // iCE colours

// A record as drawing programs write it; `title` may hold any bytes (cut or padded to 35).
inline std::string SauceRecord(std::uint8_t dataType, std::uint8_t flags, std::uint8_t comments = 0,
                               std::string title = "Title") {
  using namespace std::string_literals;
  title.resize(35, ' ');
  std::string record = "SAUCE00" + title + std::string(20, ' ') + std::string(20, ' ') +
                       "19961001" + "\x40\x01\x00\x00"s;  // date, the art's size
  record += static_cast<char>(dataType);
  record += '\x01';                               // ANSi
  record += "\x50\x00\x19\x00\x00\x00\x00\x00"s;  // 80 x 25
  record += static_cast<char>(comments);
  record += static_cast<char>(flags);
  record += std::string(22, '\0');  // the font name
  return record;
}

inline std::string CommentLine(std::string text) {
  text.resize(64, ' ');
  return text;
}

}  // namespace grivelholm::testing
