// Code page 437 glyphs in Unicode, as the PC's character generator draws them
// (0x00 blank, 0x01-0x1F and 0x7F as their pictures).
#pragma once

#include <cstdint>
#include <string>

namespace grivelholm::platform {

char32_t Cp437ToUnicode(std::uint8_t byte);
// The glyph as UTF-8 (1 to 3 bytes).
std::string Cp437ToUtf8(std::uint8_t byte);
// The byte whose glyph a typed character is (printable ASCII and the upper half), or false
// for control characters and characters the code page does not have.
bool UnicodeToCp437(char32_t character, std::uint8_t& byte);

// For terminals that can show only ASCII: the printable character (0x20-0x7E) that looks
// most like the glyph. Printable ASCII stands for itself; letters lose their accents.
char Cp437ToAscii(std::uint8_t byte);
// For terminals with a line-drawing set: a line or shade glyph's place in the VT100 set, the
// letter terminfo's acsc names it by; 0 for every other glyph. Double lines take the single
// line of the same shape.
char Cp437ToLineDrawing(std::uint8_t byte);

}  // namespace grivelholm::platform
