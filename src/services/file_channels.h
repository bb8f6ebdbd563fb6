// Numbered file and device channels.
#pragma once

#include <cstdint>
#include <source_location>

#include "services/system.h"
#include "services/text.h"

namespace grivelholm::services {

std::int16_t NextFreeChannel(System& sys);
void OpenChannel(System& sys, const Text& name, std::int16_t channel, ChannelMode mode,
                 std::source_location at = std::source_location::current());
void ChannelPrint(System& sys, std::int16_t channel, const Text& text,
                  std::source_location at = std::source_location::current());
void ChannelEndLine(System& sys, std::int16_t channel,
                    std::source_location at = std::source_location::current());
std::int32_t ChannelLength(System& sys, std::int16_t channel,
                           std::source_location at = std::source_location::current());
Text MakeSpaces(std::uint16_t count, std::source_location at = std::source_location::current());
void ReadBytes(System& sys, std::int16_t channel, Text& text,
               std::source_location at = std::source_location::current());
void CloseChannel(System& sys, std::int16_t channel,
                  std::source_location at = std::source_location::current());
// At the end of the program: closes every channel in list order; stops quietly at the first
// that fails.
void CloseAllChannels(System& sys);

}  // namespace grivelholm::services
