// Case folding of the ASCII letters alone: DOS names, code page 437 text and the names a
// terminal announces keep every other byte as it is. And which bytes are printable ASCII.
#pragma once

#include <string>

namespace grivelholm::platform {

constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiUpperCase(std::string name) {
  for (char& c : name) c = AsciiUpper(c);
  return name;
}

inline std::string AsciiLowerCase(std::string name) {
  for (char& c : name) c = AsciiLower(c);
  return name;
}

constexpr bool AsciiPrintable(unsigned char c) {
  return c >= 0x20 && c <= 0x7E;
}

}  // namespace grivelholm::platform
