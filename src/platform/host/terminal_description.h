// What the program knows of its terminal: the few strings and numbers of its description that
// the session and the renderer use, and the sequences of the keys the program decodes. Read
// from the terminfo database for TERM, or built in for a bulletin board's caller, whose
// terminal TERM says nothing of.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/host/key_table.h"

namespace grivelholm::platform::host {

// Terminal types that are xterm's in all the program uses but that Debian describes only in
// extra packages, or not at all (kitty, foot, alacritty, wezterm, ghostty, and every xterm-
// name): without an entry of their own they are drawn as this one.
inline constexpr std::string_view XTERM_STAND_IN = "xterm-256color";

// Whether the type `term` is one of those.
bool DrawnAsXterm(std::string_view term);

class TerminalDescription {
 public:
  // TERM's entry (`term`, null when unset) for the terminal `fd`, or xterm's for the types
  // DrawnAsXterm names when the database lacks theirs. Throws NoTerminal, with what to do,
  // when there is none or the terminal can't place the cursor.
  static TerminalDescription FromTerminfo(const char* term, int fd);
  // A bulletin board's caller's terminal: ANSI, code page 437, the keys BBS terminals send.
  static TerminalDescription BbsTerminal();

  // A string capability; empty when the terminal has none.
  const std::string& Capability(std::string_view name) const;
  // A number capability; -1 when the terminal has none.
  int Number(std::string_view name) const;
  const KeyTable& Keys() const { return keys_; }
  // The line for after the end when the description is a stand-in (without the program's
  // name); empty otherwise.
  const std::string& Notice() const { return notice_; }

 private:
  std::map<std::string, std::string, std::less<>> strings_;
  std::map<std::string, int, std::less<>> numbers_;
  KeyTable keys_;
  std::string notice_;
};

}  // namespace grivelholm::platform::host
