// The system-information report shown before the first menu.
#pragma once

#include <cstdint>

#include "services/system.h"
#include "services/text.h"

namespace grivelholm::dialogue {

services::Text ProcessorName(int code);
services::Text DosVersionText(std::int16_t major, std::int16_t minor);
services::Text DosSuffix(std::int16_t major, bool drDos);
services::Text VideoDisplayText(int adapterCode, bool monochrome);

void ShowSystemInfo(services::System& sys);

}  // namespace grivelholm::dialogue
