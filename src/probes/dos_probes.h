// DOS version and DR DOS probes.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace grivelholm::probes {

void GetDosVersion(platform::Machine& machine, std::int16_t& major, std::int16_t& minor);
// -1 for DR DOS, 0 otherwise.
std::int16_t IsDrDos(platform::Machine& machine);

// The display adapter and monitor, as the machine reports them (code 0 and colour where it
// cannot tell).
platform::VideoDisplay DetectVideoDisplay(platform::Machine& machine);

}  // namespace grivelholm::probes
