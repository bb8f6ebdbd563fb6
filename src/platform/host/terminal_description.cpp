#include "platform/host/terminal_description.h"

#include <array>
#include <string>

#include "platform/host/start_failures.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

#if defined(__SANITIZE_ADDRESS__)
#define GRIVELHOLM_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GRIVELHOLM_LEAK_CHECK 1
#endif
#endif
#ifdef GRIVELHOLM_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace grivelholm::platform::host {

namespace {

// The strings the session and the renderer ask for.
constexpr std::array<const char*, 8> STRINGS = {"cup",   "acsc", "smacs", "rmacs",
                                                "enacs", "dim",  "smkx",  "rmkx"};
constexpr std::array<const char*, 1> NUMBERS = {"colors"};

// The keys the program decodes (TranslateKeyCode), by their terminfo names; only these are
// asked of the description.
struct NamedKey {
  const char* name;
  int code;
};
constexpr NamedKey NAMED_KEYS[] = {
    {"kcuu1", KEY_UP},   {"kcud1", KEY_DOWN}, {"kcub1", KEY_LEFT}, {"kcuf1", KEY_RIGHT},
    {"kri", KEY_SR},     {"kind", KEY_SF},    {"kLFT", KEY_SLEFT}, {"kRIT", KEY_SRIGHT},
    {"khome", KEY_HOME}, {"kHOM", KEY_SHOME}, {"ka1", KEY_A1},     {"kend", KEY_END},
    {"kEND", KEY_SEND},  {"kc1", KEY_C1},     {"kpp", KEY_PPAGE},  {"kPRV", KEY_SPREVIOUS},
    {"ka3", KEY_A3},     {"knp", KEY_NPAGE},  {"kNXT", KEY_SNEXT}, {"kc3", KEY_C3},
    {"kb2", KEY_B2},     {"kich1", KEY_IC},   {"kIC", KEY_SIC},    {"kdch1", KEY_DC},
    {"kDC", KEY_SDC},    {"kcbt", KEY_BTAB},  {"kent", KEY_ENTER}, {"kbs", KEY_BACKSPACE},
};
constexpr int FUNCTION_KEY_COUNT = 60;  // F1-F12 plain, with Shift, Ctrl, Ctrl+Shift and Alt

// Only sequences: a key that is one byte is read as that character, and one that is Esc alone
// would leave no Esc key.
void AddKey(KeyTable& table, std::string_view sequence, int code) {
  if (sequence.size() >= 2 && sequence[0] == '\x1b') table.Add(sequence, code);
}

std::string StringOf(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return value;
}

// The entry of `type`, read through ncurses' terminfo layer alone: no screen of its own is
// made, so nothing of it can reach the terminal, and the copy is freed at once.
bool ReadEntry(const char* type, int fd, std::map<std::string, std::string, std::less<>>& strings,
               std::map<std::string, int, std::less<>>& numbers, KeyTable& keys) {
  int error = 0;
#ifdef GRIVELHOLM_LEAK_CHECK
  __lsan_disable();  // ncurses keeps a few buffers of its own for the process's life
#endif
  const bool found = setupterm(type, fd, &error) == OK;
#ifdef GRIVELHOLM_LEAK_CHECK
  __lsan_enable();
#endif
  if (!found) return false;
  for (const char* name : STRINGS) strings[name] = StringOf(name);
  for (const char* name : NUMBERS) numbers[name] = tigetnum(name);
  for (const NamedKey& key : NAMED_KEYS) AddKey(keys, StringOf(key.name), key.code);
  for (int number = 1; number <= FUNCTION_KEY_COUNT; ++number) {
    const std::string name = "kf" + std::to_string(number);
    AddKey(keys, StringOf(name.c_str()), KEY_F(number));
  }
  // Cursor keys in both forms, normal and application mode, so that they work whether or
  // not the terminal follows the cursor-key mode.
  for (const char* name : {"kcuu1", "kcud1", "kcub1", "kcuf1", "khome", "kend"}) {
    const std::string value = StringOf(name);
    const std::string other = OtherCursorKeyForm(value);
    int code = 0;
    if (other.empty() || keys.Find(other, code) == KeyTable::Match::Key) continue;
    if (keys.Find(value, code) == KeyTable::Match::Key) keys.Add(other, code);
  }
  del_curterm(cur_term);
  return true;
}

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

}  // namespace

bool DrawnAsXterm(std::string_view term) {
  if (StartsWith(term, "xterm-")) return true;
  const std::string_view family = term.substr(0, term.find('-'));
  for (std::string_view name : {"kitty", "foot", "alacritty", "wezterm", "ghostty"}) {
    if (family == name) return true;
  }
  return false;
}

TerminalDescription TerminalDescription::FromTerminfo(const char* term, int fd) {
  if (term == nullptr || term[0] == '\0') {
    throw NoTerminal(
        "TERM is not set, so the terminal's type is unknown; set TERM=xterm-256color if the "
        "terminal is like xterm");
  }
  TerminalDescription description;
  if (!ReadEntry(term, fd, description.strings_, description.numbers_, description.keys_)) {
    const std::string stand = std::string(XTERM_STAND_IN);
    if (!DrawnAsXterm(term) || !ReadEntry(stand.c_str(), fd, description.strings_,
                                          description.numbers_, description.keys_)) {
      throw NoTerminal(std::string("the system has no description of the terminal type TERM=") +
                       term + "; set TERM=xterm-256color if the terminal is like xterm, or " +
                       "install ncurses-term, which describes many more");
    }
    description.notice_ = std::string("the system has no description of TERM=") + term +
                          ", so the screen was drawn as for " + stand +
                          ", which it is like (ncurses-term or the terminal's own package " +
                          "describes it)";
  }
  if (description.Capability("cup").empty()) {
    throw NoTerminal(std::string("the terminal type TERM=") + term +
                     " can't place the cursor, which drawing the screen needs");
  }
  AddCommonKeys(description.keys_);
  return description;
}

TerminalDescription TerminalDescription::BbsTerminal() {
  TerminalDescription description;
  description.strings_["cup"] = "\x1b[%i%p1%d;%p2%dH";
  description.numbers_["colors"] = 16;
  // The keys of SyncTERM, NetRunner, mTelnet and the like, then the VT220's family's.
  struct BbsKey {
    std::string_view sequence;
    int code;
  };
  static constexpr BbsKey BBS_KEYS[] = {
      {"\x1b[H", KEY_HOME},    {"\x1b[K", KEY_END},     {"\x1b[@", KEY_IC},
      {"\x1b[V", KEY_PPAGE},   {"\x1b[U", KEY_NPAGE},   {"\x1bOP", KEY_F(1)},
      {"\x1bOQ", KEY_F(2)},    {"\x1bOR", KEY_F(3)},    {"\x1bOS", KEY_F(4)},
      {"\x1b[17~", KEY_F(6)},  {"\x1b[18~", KEY_F(7)},  {"\x1b[19~", KEY_F(8)},
      {"\x1b[20~", KEY_F(9)},  {"\x1b[21~", KEY_F(10)}, {"\x1b[23~", KEY_F(11)},
      {"\x1b[24~", KEY_F(12)},
  };
  for (const BbsKey& key : BBS_KEYS) description.keys_.Add(key.sequence, key.code);
  AddCommonKeys(description.keys_);
  return description;
}

const std::string& TerminalDescription::Capability(std::string_view name) const {
  static const std::string NONE;
  auto at = strings_.find(name);
  return at != strings_.end() ? at->second : NONE;
}

int TerminalDescription::Number(std::string_view name) const {
  auto at = numbers_.find(name);
  return at != numbers_.end() ? at->second : -1;
}

}  // namespace grivelholm::platform::host
