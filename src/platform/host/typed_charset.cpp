#include "platform/host/typed_charset.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/host/terminal_charset.h"

namespace grivelholm::platform::host {

std::optional<TypedCharset> SingleByteCharset(const char* codeset) {
  if (codeset == nullptr || codeset[0] == '\0') return std::nullopt;
  iconv_t converter = iconv_open("UTF-32LE", codeset);
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  TypedCharset charset{TypedCharset::Kind::SingleByte, {}, {}};
  bool singleByte = true;
  for (std::size_t i = 0; i < charset.upperHalf.size() && singleByte; ++i) {
    iconv(converter, nullptr, nullptr, nullptr, nullptr);  // the initial state for each byte
    char in = static_cast<char>(0x80 + i);
    unsigned char out[8] = {};
    char* inAt = &in;
    std::size_t inLeft = 1;
    char* outAt = reinterpret_cast<char*>(out);
    std::size_t outLeft = sizeof out;
    if (iconv(converter, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1)) {
      // EINVAL: the byte begins a character of several; EILSEQ: the set has none for it.
      singleByte = errno != EINVAL;
      continue;
    }
    if (sizeof out - outLeft != 4) continue;  // nothing, or more than one character
    charset.upperHalf[i] = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 |
                                                 static_cast<std::uint32_t>(out[3]) << 24);
  }
  iconv_close(converter);
  if (!singleByte) return std::nullopt;
  return charset;
}

TypedCharset ChooseTypedCharset(const char* setting, const char* codeset) {
  if (setting != nullptr && setting[0] != '\0') {
    CharsetChoice chosen = ChooseCharset(setting, nullptr);
    if (chosen.valid && chosen.charset == Charset::Cp437) {
      return TypedCharset{TypedCharset::Kind::Cp437, {}, {}};
    }
    if (chosen.valid && chosen.charset == Charset::Utf8) return TypedCharset{};
  }
  if (codeset == nullptr || ChooseCharset(nullptr, codeset).charset == Charset::Utf8) return {};
  if (std::optional<TypedCharset> single = SingleByteCharset(codeset)) {
    // ASCII, by any of its names, has no byte above 0x7F.
    bool ascii = std::all_of(single->upperHalf.begin(), single->upperHalf.end(),
                             [](char32_t c) { return c == 0; });
    if (!ascii) return *single;
    return {};
  }
  // A set of several bytes a character that the converter knows (EUC-JP, Shift_JIS, GBK).
  iconv_t converter = iconv_open("UTF-32LE", codeset);
  if (converter == reinterpret_cast<iconv_t>(-1)) return {};
  iconv_close(converter);
  TypedCharset multibyte{TypedCharset::Kind::Multibyte, {}, codeset};
  return multibyte;
}

MultibyteAssembler::MultibyteAssembler(const std::string& codeset) {
  iconv_t converter = iconv_open("UTF-32LE", codeset.c_str());
  if (converter != reinterpret_cast<iconv_t>(-1)) converter_ = converter;
}

MultibyteAssembler::~MultibyteAssembler() {
  if (converter_ != nullptr) iconv_close(static_cast<iconv_t>(converter_));
}

MultibyteAssembler::MultibyteAssembler(MultibyteAssembler&& other) noexcept
    : converter_(std::exchange(other.converter_, nullptr)), pending_(std::move(other.pending_)) {}

MultibyteAssembler& MultibyteAssembler::operator=(MultibyteAssembler&& other) noexcept {
  if (this != &other) {
    if (converter_ != nullptr) iconv_close(static_cast<iconv_t>(converter_));
    converter_ = std::exchange(other.converter_, nullptr);
    pending_ = std::move(other.pending_);
  }
  return *this;
}

MultibyteAssembler::Result MultibyteAssembler::Convert(char32_t& character) {
  auto converter = static_cast<iconv_t>(converter_);
  iconv(converter, nullptr, nullptr, nullptr, nullptr);  // each character from the initial state
  char* inAt = pending_.data();
  std::size_t inLeft = pending_.size();
  unsigned char out[16] = {};
  char* outAt = reinterpret_cast<char*>(out);
  std::size_t outLeft = sizeof out;
  if (iconv(converter, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1)) {
    return errno == EINVAL ? Result::Unfinished : Result::Bad;
  }
  if (sizeof out - outLeft < 4) return Result::Bad;  // a shift with no character
  character = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 |
                                    static_cast<std::uint32_t>(out[3]) << 24);
  return Result::Character;
}

std::optional<char32_t> MultibyteAssembler::Add(std::uint8_t byte) {
  // ASCII is itself between characters; inside one, a byte may be any (Shift_JIS's second).
  if (pending_.empty() && byte < 0x80) return byte;
  if (converter_ == nullptr) return std::nullopt;
  constexpr std::size_t LONGEST_CHARACTER = 4;  // GB 18030's, the longest of these sets
  pending_.push_back(static_cast<char>(byte));
  char32_t character = 0;
  switch (Convert(character)) {
    case Result::Character:
      pending_.clear();
      return character;
    case Result::Unfinished:
      if (pending_.size() >= LONGEST_CHARACTER) pending_.clear();
      return std::nullopt;
    case Result::Bad:
      break;
  }
  // What came before this byte goes; the byte is read afresh, unless it began the character.
  const bool alone = pending_.size() == 1;
  pending_.clear();
  if (alone) return std::nullopt;
  return Add(byte);
}

}  // namespace grivelholm::platform::host
