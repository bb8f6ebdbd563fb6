// The PC keys that the key reader makes and the program acts on, as the BIOS gives them:
// the character (0 for an extended key) and the scan code.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace grivelholm::platform {

inline constexpr Key ESC_KEY{27, 0x01};
inline constexpr Key ENTER_KEY{13, 0x1C};
inline constexpr Key BACKSPACE_KEY{8, 0x0E};
// The cursor key Left, and the keypad's 4 with NumLock on.
inline constexpr std::uint8_t LEFT_SCAN_CODE = 0x4B;

}  // namespace grivelholm::platform
