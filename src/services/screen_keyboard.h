// Text screen, keyboard, timing and text operations.
#pragma once

#include <cstdint>
#include <optional>

#include "services/failure_location.h"
#include "services/system.h"
#include "services/text.h"

namespace grivelholm::services {

inline constexpr std::size_t MAX_LINE_LENGTH = 255;
inline constexpr double TICKS_PER_SECOND = 1193180.0 / 65536.0;

// Start state: the cursor where the system cursor is, colour 7, hardware cursor hidden,
// both keyboard flags clear.
void StartScreenKeyboard(System& sys);

// --- screen ---
void ClearScreen(System& sys);
// The colours SetColor changes; those not given stay as they are.
struct Colours {
  std::optional<int> foreground = {};  // 0-15, or 16-31 for the same colour blinking
  std::optional<int> background = {};  // 0-15
};
void SetColor(System& sys, Colours colours, FailureLocation at);
void MoveCursor(System& sys, std::optional<int> row, std::optional<int> column, FailureLocation at);
void PrintText(System& sys, const Text& text);
void EndLine(System& sys);
// The step for writing one character; `moreFollows` tells whether the same output goes on.
void WriteCharacter(System& sys, std::uint8_t byte, bool moreFollows);
// Writes text without the Break check (the error line, the screen device).
void WriteText(System& sys, const Text& text);

// --- time and keys ---
std::int32_t DelayTicks(double seconds);
void Delay(System& sys, double seconds, FailureLocation at);
Text ReadKey(System& sys);
// How ReadLine frames the typed line: "? " after the prompt, and whether the cursor stays
// after the line at Enter rather than moving to the next row.
struct LineOptions {
  bool questionMark = false;
  bool keepLine = false;
};
void ReadLine(System& sys, const Text& prompt, LineOptions options);
// The answer held by the latest ReadLine: the typed line without its leading blanks
// (spaces, tabs, line feeds). Commas and quotes stay as typed.
Text NextInputItem(System& sys);

// Ends the program when the host asked for it (a signal, the terminal gone).
void CheckTermination(System& sys);

// --- text ---
Text ToUpper(const Text& text);
Text NumberText(double number, FailureLocation at);
Text TrimLeft(const Text& text);
Text RightText(const Text& text, int count, FailureLocation at);
Text DateText(System& sys);
Text TimeText(System& sys);
Text Join(const Text& first, const Text& second, FailureLocation at);
bool TextEqual(const Text& first, const Text& second);

}  // namespace grivelholm::services
