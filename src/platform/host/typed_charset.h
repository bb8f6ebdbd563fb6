// The character set typed bytes are read in, and the reading of a locale's set of several
// bytes a character, both through the C library's converter (iconv).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace grivelholm::platform::host {

// How the terminal's bytes above 0x7F are read as characters.
struct TypedCharset {
  enum class Kind : std::uint8_t {
    Utf8,        // assembled as UTF-8
    Cp437,       // each byte its code page 437 character, as a BBS caller's terminal sends it
    SingleByte,  // each byte the character of a locale's 8-bit character set
    Multibyte,   // the characters of a locale's set of several bytes a character (EUC-JP)
    // A door's caller: a valid UTF-8 sequence that comes at once is its character, as from a
    // terminal that types UTF-8; any other byte is its code page 437 character. No one types
    // the two or more code page characters of a valid sequence within a few milliseconds.
    Cp437OrUtf8,
  };
  Kind kind = Kind::Utf8;
  // SingleByte: the character of each byte from 0x80 on; 0 where the set has none.
  std::array<char32_t, 128> upperHalf{};
  // Multibyte: the set's name, as the C library's converter knows it.
  std::string codeset;
};

// The 8-bit character set `codeset` as the C library's converter reads it; nullopt when the
// library has no converter from it, or when its characters take more than one byte.
std::optional<TypedCharset> SingleByteCharset(const char* codeset);

// The character set typed bytes are read in: code page 437 or UTF-8 when GRIVELHOLM_CHARSET
// (`setting`, null when unset) says so, else the locale's (`codeset`, null when unknown).
// An ASCII locale, and one the C library has no converter for, read UTF-8: that is what
// terminals send there.
TypedCharset ChooseTypedCharset(const char* setting, const char* codeset);

// Reads the characters of a locale's set of several bytes a character through the C
// library's converter, one byte at a time. A byte that can't begin or continue a character
// goes on its own, as a bad byte of UTF-8 does.
class MultibyteAssembler {
 public:
  MultibyteAssembler() = default;
  explicit MultibyteAssembler(const std::string& codeset);
  ~MultibyteAssembler();
  MultibyteAssembler(MultibyteAssembler&& other) noexcept;
  MultibyteAssembler& operator=(MultibyteAssembler&& other) noexcept;
  MultibyteAssembler(const MultibyteAssembler&) = delete;
  MultibyteAssembler& operator=(const MultibyteAssembler&) = delete;

  // The character `byte` completes, if any.
  std::optional<char32_t> Add(std::uint8_t byte);
  void Drop() { pending_.clear(); }

 private:
  enum class Result : std::uint8_t { Character, Unfinished, Bad };
  Result Convert(char32_t& character);

  void* converter_ = nullptr;  // iconv_t
  std::string pending_;
};

}  // namespace grivelholm::platform::host
