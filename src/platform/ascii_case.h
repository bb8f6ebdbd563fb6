// Case folding of the ASCII letters alone: DOS names, code page 437 text and the names a
// terminal announces keep every other byte as it is.
#pragma once

namespace grivelholm::platform {

constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace grivelholm::platform
