// Numbered file and device channels.
#pragma once

#include <cstdint>

#include "services/failure_location.h"
#include "services/system.h"
#include "services/text.h"

namespace grivelholm::services {

std::int16_t NextFreeChannel(System& sys);
void OpenChannel(System& sys, const Text& name, std::int16_t channel, ChannelMode mode,
                 FailureLocation at);
void ChannelPrint(System& sys, std::int16_t channel, const Text& text, FailureLocation at);
void ChannelEndLine(System& sys, std::int16_t channel, FailureLocation at);
std::int32_t ChannelLength(System& sys, std::int16_t channel, FailureLocation at);
Text MakeSpaces(std::uint16_t count, FailureLocation at);
void ReadBytes(System& sys, std::int16_t channel, Text& text, FailureLocation at);
void CloseChannel(System& sys, std::int16_t channel, FailureLocation at);
// At the end of the program: closes every channel in list order; stops quietly at the first
// that fails.
void CloseAllChannels(System& sys);

}  // namespace grivelholm::services
