// The answer to DOS's memory resize at the start (function 4Ah): the largest block the
// process's limits leave it, beside what the program needs.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace grivelholm::platform::host {

// What the program needs for its code, data and stack, in paragraphs of 16 bytes, for the
// start-up memory check: 64 KiB, one segment, enough for the largest text value and its
// copy. A process whose limits leave less than that has "Program too big".
inline constexpr std::uint16_t HOST_NEEDED_PARAGRAPHS = 0x1000;

// A memory limit that is not set.
inline constexpr std::uint64_t NO_MEMORY_LIMIT = UINT64_MAX;

// The largest block DOS could give the program, in paragraphs (at most 0xFFFF): what the
// tighter of the address-space and data limits leaves above what the process already uses
// of each. Both limits unset give 0xFFFF; a limit already reached gives 0.
std::uint16_t LargestParagraphs(std::uint64_t addressSpaceLimit, std::uint64_t addressSpaceUsed,
                                std::uint64_t dataLimit, std::uint64_t dataUsed);

// The answer for this process: its limits (getrlimit) and what it uses (/proc/self/statm).
MemoryAnswer ProcessMemoryAnswer();

}  // namespace grivelholm::platform::host
