// Text for a terminal that the program does not draw itself, such as standard error: the
// names, settings and messages in it may hold any byte, and none of them may act on the
// terminal.
#pragma once

#include <string>
#include <string_view>

namespace grivelholm::platform::host {

// `text` with every control character shown escaped, as ls shows names: \e, \a, \n and the
// like, \xNN for other C0 bytes, DEL and bytes that are not UTF-8, \u00NN for the C1
// controls written in UTF-8. Printable UTF-8 stays as it is.
std::string ControlsEscaped(std::string_view text);

}  // namespace grivelholm::platform::host
