#include "platform/host/locale_codeset.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <string_view>

#include "platform/host/terminal_charset.h"

namespace grivelholm::platform::host {

namespace {

// The character set a locale's name gives after its dot ("ISO-8859-1" of "de_DE.ISO-8859-1"
// and of "de_DE.ISO-8859-1@euro"); empty when it names none.
std::string CodesetOfName(std::string_view name) {
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {};
  std::string_view codeset = name.substr(dot + 1);
  return std::string(codeset.substr(0, codeset.find('@')));
}

}  // namespace

std::string LocaleCodeset() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  std::string before = current != nullptr ? current : "C";
  std::string codeset;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    codeset = nl_langinfo(CODESET);
  } else {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = std::getenv(name);
      if (value == nullptr || value[0] == '\0') continue;
      codeset = SaysUtf8(value) ? std::string("UTF-8") : CodesetOfName(value);
      break;
    }
    if (codeset.empty()) codeset = nl_langinfo(CODESET);
  }
  std::setlocale(LC_CTYPE, before.c_str());
  return codeset;
}

}  // namespace grivelholm::platform::host
