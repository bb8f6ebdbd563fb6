// Where the program's sample screens are, and where a screen the current directory lacks
// is read from outside door mode.
#pragma once

#include <string>

namespace grivelholm::cli {

// Environment variable naming the directory, laid out as a drive C:, that a screen missing
// from drive C: is read from; set and empty for none.
inline constexpr const char* SCREENS_SETTING = "GRIVELHOLM_SCREENS";

// The sample screens: the installed directory, or, for a build that is not installed, the
// copy the build keeps beside the program (share/grivelholm-apply there); the installed
// one's name when neither is there.
std::string SampleScreensDirectory();

// The directory a screen the current directory lacks is read from: the setting when it is
// set, else the sample screens; "" for none.
std::string ScreensDirectory();

}  // namespace grivelholm::cli
