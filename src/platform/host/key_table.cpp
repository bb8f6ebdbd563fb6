/*
 * Matches terminal bytes against a sorted map of escape sequences, telling a whole key from the
 * start of a longer one. Add fills the map and Find looks bytes up in it; AddCommonKeys uses both,
 * so that a sequence already in the table keeps its code.
 */
#include "platform/host/key_table.h"

#define NCURSES_NOMACROS
#include <curses.h>

namespace grivelholm::platform::host {

std::string OtherCursorKeyForm(std::string_view sequence) {
  // Three bytes and a capital letter at the end are required, so ESC [ A gives ESC O A, while ESC
  // [ 5 ~ has no other form.
  if (sequence.size() != 3 || sequence[0] != '\x1b') return {};
  char final = sequence[2];
  if (final < 'A' || final > 'Z') return {};
  if (sequence[1] == 'O') return std::string("\x1b[") + final;
  if (sequence[1] == '[') return std::string("\x1bO") + final;
  return {};
}

void KeyTable::Add(std::string_view sequence, int code) {
  // A sequence added again takes the new code.
  keys_.insert_or_assign(std::string(sequence), code);
}

KeyTable::Match KeyTable::Find(std::string_view bytes, int& code) const {
  // Sequences that begin with `bytes` sort directly from `bytes` on, so the first one not less
  // settles the answer: ESC [ 1 lands on ESC [ 1 1 ~ and is a Prefix. `code` is set only for a
  // whole key, which wins over a longer one.
  auto at = keys_.lower_bound(bytes);
  if (at == keys_.end()) return Match::None;
  if (at->first == bytes) {
    code = at->second;
    return Match::Key;
  }
  return at->first.starts_with(bytes) ? Match::Prefix : Match::None;
}

void AddCommonKeys(KeyTable& table) {
  struct CommonKey {
    std::string_view sequence;
    int code;
  };
  static constexpr CommonKey COMMON_KEYS[] = {
      {"\x1b[1~", KEY_HOME},   {"\x1b[4~", KEY_END},    {"\x1b[7~", KEY_HOME},
      {"\x1b[8~", KEY_END},    {"\x1b[H", KEY_HOME},    {"\x1b[F", KEY_END},
      {"\x1bOH", KEY_HOME},    {"\x1bOF", KEY_END},     {"\x1b[2~", KEY_IC},
      {"\x1b[3~", KEY_DC},     {"\x1b[5~", KEY_PPAGE},  {"\x1b[6~", KEY_NPAGE},
      {"\x1b[A", KEY_UP},      {"\x1b[B", KEY_DOWN},    {"\x1b[C", KEY_RIGHT},
      {"\x1b[D", KEY_LEFT},    {"\x1bOA", KEY_UP},      {"\x1bOB", KEY_DOWN},
      {"\x1bOC", KEY_RIGHT},   {"\x1bOD", KEY_LEFT},    {"\x1b[11~", KEY_F(1)},
      {"\x1b[12~", KEY_F(2)},  {"\x1b[13~", KEY_F(3)},  {"\x1b[14~", KEY_F(4)},
      {"\x1b[15~", KEY_F(5)},  {"\x1b[17~", KEY_F(6)},  {"\x1b[18~", KEY_F(7)},
      {"\x1b[19~", KEY_F(8)},  {"\x1b[20~", KEY_F(9)},  {"\x1b[21~", KEY_F(10)},
      {"\x1b[23~", KEY_F(11)}, {"\x1b[24~", KEY_F(12)},
  };
  for (const CommonKey& key : COMMON_KEYS) {
    int code = 0;
    // A sequence that so far is just a Prefix of another is still added.
    if (table.Find(key.sequence, code) != KeyTable::Match::Key) table.Add(key.sequence, key.code);
  }
}

}  // namespace grivelholm::platform::host
