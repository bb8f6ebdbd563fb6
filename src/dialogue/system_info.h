// The system-information report shown before the first menu.
#pragma once

#include <cstdint>

#include "services/system.h"
#include "services/text.h"

namespace grivelholm::dialogue {

// "unknown" for a code without a name.
services::Text ProcessorName(int code);
// A blank (the sign of the major number), the major, a point and the last two minor digits.
services::Text DosVersionText(std::int16_t major, std::int16_t minor);
services::Text DosSuffix(std::int16_t major, bool drDos);
// What follows the video label: the adapter name (empty for a code without one) and the
// monitor text.
services::Text VideoDisplayText(int adapterCode, bool monochrome);

void ShowSystemInfo(services::System& sys);

}  // namespace grivelholm::dialogue
