// UTF-8 read as the host reads it everywhere: keys from the terminal, handles from a board's
// drop file, text for standard error. One rule of what is well formed: no overlong form, no
// surrogate, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace grivelholm::platform::host {

// Assembles characters from the UTF-8 bytes the terminal sends, one byte at a time, dropping
// only what is bad so that the keys after it survive: a byte that can neither start nor
// continue a character goes on its own, and a character cut short goes while the byte that
// cut it is read afresh. An unfinished character waits for the bytes of a later read.
class Utf8Assembler {
 public:
  // The character `byte` completes, if any.
  std::optional<char32_t> Add(std::uint8_t byte);
  // Forgets an unfinished character: a key came between its bytes.
  void Drop() { needed_ = 0; }
  bool Unfinished() const { return needed_ != 0; }
  // `byte` continues the unfinished character.
  bool Continues(std::uint8_t byte) const {
    return needed_ != 0 && byte >= lowest_ && byte <= highest_;
  }

 private:
  char32_t value_ = 0;
  int needed_ = 0;  // continuation bytes still to come
  // The range the next continuation byte must lie in; narrower after some first bytes, which
  // keeps out overlong forms, surrogates and values above U+10FFFF.
  std::uint8_t lowest_ = 0x80;
  std::uint8_t highest_ = 0xBF;
};

// The length of the well-formed UTF-8 character at the start of `text`, and in `codePoint`
// its value; 0 when there is none (a bad or a cut-short sequence, or no text).
std::size_t Utf8CharacterAt(std::string_view text, char32_t& codePoint);

}  // namespace grivelholm::platform::host
