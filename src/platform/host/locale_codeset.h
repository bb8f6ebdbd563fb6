// The character set of the user's locale, as the host reads it for the screen and the keys.
#pragma once

#include <string>

namespace grivelholm::platform::host {

// The codeset the locale of the environment names (LC_ALL over LC_CTYPE over LANG), taken as
// ncurses and tmux take it. A locale the system lacks is taken at its word when its name says
// UTF-8, as tmux does, or names another set (a caller's telnet or ssh brings its own locale,
// which this system need not have). LC_CTYPE is put back afterwards, so nothing else the
// program does follows the locale.
std::string LocaleCodeset();

}  // namespace grivelholm::platform::host
