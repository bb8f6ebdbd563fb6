// Text screen, keyboard, timing and text operations.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>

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
void SetColor(System& sys, std::optional<int> foreground, std::optional<int> background = {},
              std::optional<int> border = {},
              std::source_location at = std::source_location::current());
void MoveCursor(System& sys, std::optional<int> row, std::optional<int> column,
                std::source_location at = std::source_location::current());
void PrintText(System& sys, const Text& text);
void EndLine(System& sys);
// The step for writing one character; `moreFollows` tells whether the same output goes on.
void WriteCharacter(System& sys, std::uint8_t byte, bool moreFollows);
// Writes text without the Break check (the error line, the screen device).
void WriteText(System& sys, const Text& text);

// --- time and keys ---
std::int32_t DelayTicks(double seconds);
void Delay(System& sys, double seconds, std::source_location at = std::source_location::current());
Text ReadKey(System& sys);
void ReadLine(System& sys, const Text& prompt, bool withQuestionMark, bool keepLine);
// The answer held by the latest ReadLine: the typed line without its leading blanks
// (spaces, tabs, line feeds). Commas and quotes stay as typed.
Text NextInputItem(System& sys);

// Ends the program when the host asked for it (a signal, the terminal gone).
void CheckTermination(System& sys);

// --- text ---
Text ToUpper(const Text& text);
Text NumberText(double number, std::source_location at = std::source_location::current());
Text TrimLeft(const Text& text);
Text RightText(const Text& text, int count,
               std::source_location at = std::source_location::current());
Text DateText(System& sys);
Text TimeText(System& sys);
Text Join(const Text& first, const Text& second,
          std::source_location at = std::source_location::current());
bool TextEqual(const Text& first, const Text& second);

}  // namespace grivelholm::services
