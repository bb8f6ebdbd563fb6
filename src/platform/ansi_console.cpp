#include "platform/ansi_console.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace grivelholm::platform {

namespace {

constexpr std::uint8_t ESCAPE = 0x1B;
constexpr std::uint8_t BELL = 0x07;
constexpr std::uint8_t BACKSPACE = 0x08;
constexpr std::uint8_t TAB = 0x09;
constexpr std::uint8_t LINE_FEED = 0x0A;
constexpr std::uint8_t CARRIAGE_RETURN = 0x0D;
constexpr std::uint8_t END_OF_FILE = 0x1A;

// The metadata that scene art carries after its end-of-file mark: an optional comment block
// of 64-byte lines, then the 128-byte SAUCE record.
constexpr char COMMENT_ID[] = "COMNT";
constexpr char SAUCE_ID[] = "SAUCE00";
constexpr int SAUCE_ID_BYTES = sizeof SAUCE_ID - 1;
constexpr int COMMENT_LINE_BYTES = 64;
constexpr int SAUCE_RECORD_BYTES = 128;
constexpr int SAUCE_DATA_TYPE = 94;  // offsets within the record
constexpr int SAUCE_COMMENTS = 104;
constexpr int SAUCE_FLAGS = 105;
constexpr std::uint8_t CHARACTER_DATA = 1;
constexpr std::uint8_t NON_BLINK = 0x01;  // the artist drew with 16 background colours

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) to PC colours.
constexpr int PC_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The bits of a graphic rendition (AnsiConsole::rendition_) above its two colours.
constexpr std::uint16_t BOLD = 1 << 6;
constexpr std::uint16_t BLINK = 1 << 7;
constexpr std::uint16_t REVERSE = 1 << 8;
constexpr std::uint16_t CONCEALED = 1 << 9;
constexpr std::uint16_t PLAIN_RENDITION = 7;  // light grey on black

// What each SGR parameter does to a rendition: the bits kept, then the bits set. Those
// above 47 change nothing.
struct RenditionChange {
  std::uint16_t keep = 0x3FF;
  std::uint16_t set = 0;
};
constexpr std::array<RenditionChange, 48> RENDITION_CHANGE = [] {
  std::array<RenditionChange, 48> changes{};
  changes[0] = {0, PLAIN_RENDITION};
  changes[1] = {0x3FF, BOLD};
  changes[5] = {0x3FF, BLINK};
  changes[7] = {0x3FF, REVERSE};
  changes[8] = {0x3FF, CONCEALED};
  for (std::uint16_t colour = 0; colour < 8; ++colour) {
    changes[30 + colour] = {static_cast<std::uint16_t>(0x3FF & ~0x07), colour};
    changes[40 + colour] = {static_cast<std::uint16_t>(0x3FF & ~0x38),
                            static_cast<std::uint16_t>(colour << 3)};
  }
  return changes;
}();

constexpr RenditionChange ChangeOf(int parameter) {
  if (parameter < 0 || parameter >= static_cast<int>(RENDITION_CHANGE.size())) return {};
  return RENDITION_CHANGE[static_cast<std::size_t>(parameter)];
}

constexpr std::uint16_t Rendition(std::uint16_t rendition, int parameter) {
  const RenditionChange change = ChangeOf(parameter);
  return static_cast<std::uint16_t>((rendition & change.keep) | change.set);
}

// The parameters of one colour sequence taken together: applying them one after another is
// applying this one change, whatever the rendition was.
constexpr RenditionChange Composed(const int* values, int count) {
  RenditionChange whole;
  for (const int* p = values; p != values + count; ++p) {
    const RenditionChange change = ChangeOf(*p);
    whole.keep = static_cast<std::uint16_t>(whole.keep & change.keep);
    whole.set = static_cast<std::uint16_t>((whole.set & change.keep) | change.set);
  }
  return whole;
}

// The attribute byte of every graphic rendition.
constexpr std::array<std::uint8_t, 1024> ATTRIBUTE_OF_RENDITION = [] {
  std::array<std::uint8_t, 1024> attributes{};
  for (int rendition = 0; rendition < 1024; ++rendition) {
    int front = PC_COLOUR[rendition & 0x07];
    int back = PC_COLOUR[(rendition >> 3) & 0x07];
    if ((rendition & REVERSE) != 0) std::swap(front, back);
    int bright = (rendition & BOLD) != 0 ? 0x08 : 0;
    if ((rendition & CONCEALED) != 0) {
      // Concealed text must not show, so the bright bit goes too.
      front = back;
      bright = 0;
    }
    const int blink = (rendition & BLINK) != 0 ? 0x80 : 0;
    attributes[static_cast<std::size_t>(rendition)] =
        static_cast<std::uint8_t>(front | bright | (back << 4) | blink);
  }
  return attributes;
}();

constexpr int WRAP_MODE = 7;

constexpr bool IsDigit(std::uint8_t b) {
  return b >= '0' && b <= '9';
}
constexpr bool IsPrivateMarker(std::uint8_t b) {
  return b == '<' || b == '=' || b == '>' || b == '?';
}
constexpr bool IsIntermediate(std::uint8_t b) {
  return b >= 0x20 && b <= 0x2F;
}
constexpr bool IsFinal(std::uint8_t b) {
  return b >= 0x40 && b <= 0x7E;
}
constexpr bool InSequence(std::uint8_t b) {
  return IsDigit(b) || b == ';' || IsPrivateMarker(b) || IsIntermediate(b) || IsFinal(b);
}

// What each byte is inside a control sequence.
enum class SequenceByte : std::uint8_t {
  None,  // no part of one: it breaks the sequence
  Digit,
  Separator,
  PrivateMarker,
  Intermediate,
  Final,
};
constexpr std::array<SequenceByte, 256> SEQUENCE_BYTE = [] {
  std::array<SequenceByte, 256> kinds{};
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    SequenceByte& kind = kinds[static_cast<std::size_t>(b)];
    if (IsDigit(byte)) {
      kind = SequenceByte::Digit;
    } else if (byte == ';') {
      kind = SequenceByte::Separator;
    } else if (IsPrivateMarker(byte)) {
      kind = SequenceByte::PrivateMarker;
    } else if (IsIntermediate(byte)) {
      kind = SequenceByte::Intermediate;
    } else if (IsFinal(byte)) {
      kind = SequenceByte::Final;
    }
  }
  return kinds;
}();

// The bytes the driver draws as they are, rather than acting on them.
constexpr std::array<bool, 256> IS_GLYPH = [] {
  std::array<bool, 256> glyph{};
  glyph.fill(true);
  for (std::uint8_t control :
       {ESCAPE, BELL, BACKSPACE, TAB, LINE_FEED, CARRIAGE_RETURN, END_OF_FILE}) {
    glyph[control] = false;
  }
  return glyph;
}();

// Eight bytes at a time, for the text of art: glyph runs and sequence parameters are short,
// and a loop over their bytes mispredicts at every end of one. Little-endian hosts only: the
// lowest byte of a word is the first in memory.
constexpr bool BY_WORDS = std::endian::native == std::endian::little;
constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101;
constexpr std::uint64_t HIGH_BITS = 0x8080808080808080;

std::uint64_t Word(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// A flag on each byte below 0x20; exact for the first one, which is all that is asked (a
// borrow can only disturb the bytes above a flagged one). Bytes from 0x80 up are glyphs.
constexpr std::uint64_t ControlBytes(std::uint64_t word) {
  return (word - 0x20 * EVERY_BYTE) & ~word & HIGH_BITS;
}

// A flag on each byte outside 0x30-0x3F, the bytes a sequence's parameters are made of.
constexpr std::uint64_t NotParameterBytes(std::uint64_t word) {
  const std::uint64_t t = (word & 0xF0 * EVERY_BYTE) ^ (0x30 * EVERY_BYTE);
  return (((t & 0x7F * EVERY_BYTE) + 0x7F * EVERY_BYTE) | t) & HIGH_BITS;
}

// The bytes of the first n cells of eight (two words of four), for n from 0 to 8.
constexpr std::array<std::array<std::uint64_t, 2>, 9> FIRST_CELLS = [] {
  std::array<std::array<std::uint64_t, 2>, 9> masks{};
  for (int n = 0; n <= 8; ++n) {
    for (int cell = 0; cell < n; ++cell) {
      masks[n][cell / 4] |= std::uint64_t{0xFFFF} << (16 * (cell % 4));
    }
  }
  return masks;
}();

// The glyphs among eight bytes of text: up to the first byte below 0x20 (some of those are
// glyphs too, but rare ones, drawn one at a time), 8 if there is none.
inline int GlyphsAmong(std::uint64_t word) {
  // The bits below the first flag, never none (each flag is a byte's top bit); all of them
  // when there is no flag. Their length in bytes is the count, found with no branch.
  const std::uint64_t controls = ControlBytes(word);
  const std::uint64_t before = (controls - 1) & ~controls;
  return static_cast<int>(std::bit_width(before) / 8);
}

// Draws the first `glyphs` of the eight characters at `characters` into `cell` and the cells
// after it; the other cells of the eight keep what they hold.
inline void DrawGlyphs(const std::uint8_t* characters, int glyphs, std::uint8_t attribute,
                       Cell* cell) {
  static_assert(sizeof(Cell) == 2 && offsetof(Cell, character) == 0);
  const std::uint64_t word = Word(characters);
  const std::array<std::uint64_t, 2>& drawn = FIRST_CELLS[static_cast<std::size_t>(glyphs)];
#if defined(__SSE2__)
  // A cell is its character, then its attribute: the bytes interleaved.
  const __m128i cells = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(word)),
                                          _mm_set1_epi8(static_cast<char>(attribute)));
  const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(drawn.data()));
  auto* const place = reinterpret_cast<__m128i*>(cell);
  const __m128i held = _mm_loadu_si128(place);
  _mm_storeu_si128(place, _mm_or_si128(_mm_and_si128(mask, cells), _mm_andnot_si128(mask, held)));
#else
  const std::uint64_t attributes = attribute * std::uint64_t{0x0100010001000100};
  std::uint64_t cells[2];
  std::memcpy(cells, cell, sizeof cells);
  for (int half = 0; half < 2; ++half) {
    // Four characters spread to every other byte.
    std::uint64_t t = (word >> (32 * half)) & 0xFFFFFFFF;
    t = (t | (t << 16)) & 0x0000FFFF0000FFFF;
    t = (t | (t << 8)) & 0x00FF00FF00FF00FF;
    cells[half] = (cells[half] & ~drawn[half]) | ((t | attributes) & drawn[half]);
  }
  std::memcpy(cell, cells, sizeof cells);
#endif
}

#if defined(__SSE2__)
// Sixteen bytes of text read at once: where its glyphs end, and where the plain sequence
// right after them ends, if it lies whole in the sixteen (its "ESC [", at most seven bytes of
// parameters and the byte after them). Both come from the one load, so that the next
// glyphs' place does not wait for a second look at the bytes.
struct Ahead {
  int glyphs = 0;    // 8 or more: as many glyphs as can be drawn at once
  int sequence = 0;  // the sequence's bytes, or 0
};

inline Ahead LookAhead(const std::uint8_t* text) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const auto flags = [](__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); };
  const unsigned controls = flags(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v));
  Ahead ahead;
  ahead.glyphs = std::countr_zero(controls | 0x10000u);
  if (ahead.glyphs >= 8) return ahead;
  const unsigned escapes = flags(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(ESCAPE))));
  const unsigned brackets = flags(_mm_cmpeq_epi8(v, _mm_set1_epi8('[')));
  const unsigned parameters = flags(_mm_cmpeq_epi8(
      _mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xF0))), _mm_set1_epi8(0x30)));
  const int first = ahead.glyphs + 2;
  const int length = std::countr_zero(~parameters >> first);
  const bool opens = ((escapes >> ahead.glyphs) & (brackets >> (ahead.glyphs + 1)) & 1) != 0;
  // The eight bytes from its parameters on lie in the sixteen too: they are its key.
  if (opens && length <= 7 && first <= 8) ahead.sequence = length + 3;
  return ahead;
}
#endif

// A slot for a sequence's bytes in the driver's table of sequences it has read before, of
// 2^bits slots: the top bits of a multiplicative hash.
template <int bits>
constexpr std::size_t SlotOf(std::uint64_t bytes) {
  return static_cast<std::size_t>((bytes * 0x9E3779B97F4A7C15) >> (64 - bits));
}

void Clamp(CursorPosition& cursor) {
  cursor.row = std::clamp(cursor.row, 1, VideoBuffer::rows);
  cursor.column = std::clamp(cursor.column, 1, VideoBuffer::columns);
}

}  // namespace

void AnsiConsole::Write(std::span<const std::uint8_t> bytes, VideoBuffer& video,
                        CursorPosition& cursor) {
  // The cursor belongs to the machine, which may have put it anywhere; within the run only
  // the driver moves it, and never off the screen.
  Clamp(cursor);
  const std::uint8_t* at = bytes.data();
  const std::uint8_t* const end = at + bytes.size();
  while (at != end) {
    if (fileLeft_ == 0) {
      Run(at, end, video, cursor);
      return;
    }
    const auto left = static_cast<std::size_t>(end - at);
    if (fileLeft_ > trailerBytes_) {
      // The file's own bytes, up to its metadata.
      const std::size_t art = std::min(left, fileLeft_ - trailerBytes_);
      Run(at, at + art, video, cursor);
      at += art;
      fileLeft_ -= art;
    } else {
      // The metadata that BeginFile found at the file's end is not interpreted at all.
      const std::size_t skipped = std::min(left, fileLeft_);
      at += skipped;
      fileLeft_ -= skipped;
    }
    // The file's metadata ends with the file: a record cut short takes nothing after it.
    if (fileLeft_ == 0 && InMetadata()) state_ = State::Text;
  }
}

namespace {

// The row a line feed moves to from `row`; on the bottom row the screen scrolls instead.
inline int RowBelow(int row, VideoBuffer& video, std::uint8_t attribute) {
  if (row < VideoBuffer::rows) return row + 1;
  video.ScrollUp(attribute);
  return row;
}

}  // namespace

void AnsiConsole::Run(const std::uint8_t* at, const std::uint8_t* end, VideoBuffer& video,
                      CursorPosition& cursor) {
  while (at != end) {
    switch (state_) {
      case State::Text:
        at = TextRun(at, end, video, cursor);
        break;
      case State::Csi:
        at = Sequence(at, end, video, cursor);
        break;
      default:
        Interpret(*at++, video, cursor);
        break;
    }
  }
}

// Text and what nearly all art is made of (glyphs, line ends, whole colour and cursor
// sequences) in one loop, until the run ends or a byte leaves the text state (a sequence
// cut by the run's end, the end-of-file mark). Returns the first byte not read.
const std::uint8_t* AnsiConsole::TextRun(const std::uint8_t* at, const std::uint8_t* end,
                                         VideoBuffer& video, CursorPosition& cursor) {
  // Held in locals: the cells are bytes, and a store to one could be a store to anything.
  int row = cursor.row;
  int column = cursor.column;
  std::uint8_t attribute = attribute_;
  Cell* cell = &video.At(row, column);
  bool drawn = false;
  // A sequence read before, acted on as then.
  const auto apply = [&](const Learned& known) {
    if (known.finalByte == 'm') {
      // Kept apart from the moves: a colour leaves the cursor where it is.
      attribute = Recolour(known.first, known.second);
    } else if (known.finalByte == 0) {
      row = std::clamp(row + known.rowStep, 1, VideoBuffer::rows);
      column = std::clamp(column + known.columnStep, 1, VideoBuffer::columns);
      cell = &video.At(row, column);
    } else {
      const int values[2] = {known.first, known.second};
      CursorPosition place{row, column};
      ActOn(known.finalByte, values, known.count, video, place);
      row = place.row;
      column = place.column;
      cell = &video.At(row, column);
    }
  };
  while (at != end) {
    if constexpr (BY_WORDS) {
      // Glyphs eight at a time while the eight cells lie on this row before its last column,
      // where the driver wraps.
      if (column <= VideoBuffer::columns - 8 && end - at >= 8) {
        int glyphs = 0;
        int sequence = 0;
#if defined(__SSE2__)
        if (end - at >= 16) {
          const Ahead ahead = LookAhead(at);
          glyphs = std::min(ahead.glyphs, 8);
          sequence = ahead.sequence;
        } else {
          glyphs = GlyphsAmong(Word(at));
        }
#else
        glyphs = GlyphsAmong(Word(at));
#endif
        DrawGlyphs(at, glyphs, attribute, cell);
        at += glyphs;
        column += glyphs;
        cell += glyphs;
        drawn |= glyphs != 0;
        if (glyphs == 8) continue;
        if (sequence != 0) {
          const std::uint64_t key = Word(at + 2) & (~std::uint64_t{0} >> (64 - 8 * (sequence - 2)));
          const Learned& known = learned_[SlotOf<LEARNED_BITS>(key)];
          if (known.key == key) {
            at += sequence;
            apply(known);
            continue;
          }
        }
      }
    }
    const std::uint8_t byte = *at;
    if (byte == ESCAPE && end - at >= 2 && at[1] == '[') {
      // Art repeats a few hundred sequences thousands of times: one of at most seven
      // parameter bytes is looked up by its bytes, which takes no loop over them.
      Learned* slot = nullptr;
      std::uint64_t key = 0;
      if constexpr (BY_WORDS) {
        if (end - at >= 10) {
          const std::uint64_t word = Word(at + 2);
          const std::uint64_t stops = NotParameterBytes(word);
          if (stops != 0) {
            const int length = std::countr_zero(stops) / 8;
            key = word & (~std::uint64_t{0} >> (56 - 8 * length));
            slot = &learned_[SlotOf<LEARNED_BITS>(key)];
            if (slot->key == key) {
              at += 3 + length;
              apply(*slot);
              continue;
            }
          }
        }
      }
      CursorPosition place{row, column};
      const std::uint8_t* const after = PlainSequence(at, end, slot, key, video, place);
      if (after != nullptr) {
        at = after;
        row = place.row;
        column = place.column;
        attribute = attribute_;
        cell = &video.At(row, column);
        continue;
      }
    } else if (byte == CARRIAGE_RETURN) {
      ++at;
      column = 1;
      cell = &video.At(row, column);
      continue;
    } else if (byte == LINE_FEED) {
      ++at;
      row = RowBelow(row, video, attribute);
      cell = &video.At(row, column);
      continue;
    } else if (IS_GLYPH[byte]) {
      ++at;
      *cell = Cell{byte, attribute};
      drawn = true;
      if (column < VideoBuffer::columns) {
        ++column;
        ++cell;
      } else if (wrap_) {
        // The PC driver wraps as soon as the last column is written, not when the next
        // character arrives; art that fills row 25 to the edge scrolls the screen.
        column = 1;
        row = RowBelow(row, video, attribute);
        cell = &video.At(row, column);
      }
      continue;
    }
    // Everything else may move the cursor or change the colour or the state.
    cursor = CursorPosition{row, column};
    Text(byte, video, cursor);
    ++at;
    if (state_ != State::Text) break;
    row = cursor.row;
    column = cursor.column;
    attribute = attribute_;
    cell = &video.At(row, column);
  }
  if (drawn) video.Touch();
  cursor = CursorPosition{row, column};
  return at;
}

// A plain sequence at `at` (ESC [: digits and separators, then a final byte) that ends
// within the run and within the bounds, acted on at once; returns the byte after it. For
// one that holds anything else it returns null, and Sequence reads it byte by byte. `slot`,
// if any, is where the sequence whose bytes `key` holds is to be learned.
const std::uint8_t* AnsiConsole::PlainSequence(const std::uint8_t* at, const std::uint8_t* end,
                                               Learned* slot, std::uint64_t key, VideoBuffer& video,
                                               CursorPosition& cursor) {
  const std::uint8_t* p = at + 2;
  const std::uint8_t* const limit =
      p + std::min<std::ptrdiff_t>(end - p, static_cast<std::ptrdiff_t>(MAX_SEQUENCE_BYTES));
  int values[MAX_PARAMETERS];
  int index = 0;
  int value = 0;
  bool any = false;
  // Digits and separators without a branch between them, so that the number of digits in
  // each parameter costs no misprediction.
  while (p != limit) {
    const std::uint8_t b = *p;
    const unsigned digit = static_cast<unsigned>(b) - '0';
    const bool isDigit = digit < 10;
    const bool separator = b == ';';
    if (!isDigit && !separator) break;
    ++p;
    any = true;
    const int grown = std::min(MAX_PARAMETER_VALUE, value * 10 + static_cast<int>(digit));
    values[index] = value;
    value = isDigit ? grown : 0;
    index += separator ? 1 : 0;
    if (index == MAX_PARAMETERS) break;
  }
  if (p == limit || index >= MAX_PARAMETERS || !IsFinal(*p)) return nullptr;
  const std::uint8_t finalByte = *p++;
  values[index] = value;
  const int count = any ? index + 1 : 0;
  // Every byte from the parameters' first to the final byte was read, so the sequence is
  // the one the slot was found for.
  if (finalByte == 'm') {
    // Colours: nearly every sequence of any art. No parameter, or 0, is a reset.
    const RenditionChange change = Composed(values, index + 1);
    if (slot != nullptr) *slot = Learned{key, change.keep, change.set, 0, 0, finalByte};
    Recolour(change.keep, change.set);
  } else {
    if (slot != nullptr) Learn(*slot, key, finalByte, values, count);
    ActOn(finalByte, values, count, video, cursor);
  }
  return p;
}

void AnsiConsole::Learn(Learned& slot, std::uint64_t key, std::uint8_t finalByte, const int* values,
                        int count) {
  if (finalByte >= 'A' && finalByte <= 'D') {
    // A move by a count of cells (missing or 0 is one); past the screen's size, all counts
    // move as far.
    const auto step = static_cast<std::int8_t>(std::clamp(values[0], 1, 127));
    slot = Learned{key};
    if (finalByte == 'A' || finalByte == 'B') {
      slot.rowStep = static_cast<std::int8_t>(finalByte == 'A' ? -step : step);
    } else {
      slot.columnStep = static_cast<std::int8_t>(finalByte == 'D' ? -step : step);
    }
  } else if (count <= 2) {
    slot = Learned{key,
                   static_cast<std::uint16_t>(values[0]),
                   static_cast<std::uint16_t>(count == 2 ? values[1] : 0),
                   0,
                   0,
                   finalByte,
                   static_cast<std::uint8_t>(count)};
  }
}

std::uint8_t AnsiConsole::Recolour(std::uint16_t keep, std::uint16_t set) {
  rendition_ = static_cast<std::uint16_t>((rendition_ & keep) | set);
  return attribute_ = ATTRIBUTE_OF_RENDITION[rendition_];
}

void AnsiConsole::ActOn(std::uint8_t finalByte, const int* values, int count, VideoBuffer& video,
                        CursorPosition& cursor) {
  std::copy(values, values + count, parameters_);
  parameterIndex_ = std::max(0, count - 1);
  anyParameter_ = count > 0;
  privateMarker_ = false;
  intermediate_ = false;
  Execute(finalByte, video, cursor);
}

void AnsiConsole::Interpret(std::uint8_t byte, VideoBuffer& video, CursorPosition& cursor) {
  switch (state_) {
    case State::Text:
      Text(byte, video, cursor);
      break;
    case State::Escape:
      // Only CSI sequences mean anything to the driver; any other escape pair is swallowed,
      // but an end-of-file mark still ends the file.
      state_ = State::Text;
      if (byte == '[') {
        StartSequence();
      } else if (byte == END_OF_FILE) {
        Text(byte, video, cursor);
      }
      break;
    case State::Csi:
      Sequence(&byte, &byte + 1, video, cursor);
      break;
    case State::Overlong:
      if (IsFinal(byte)) {
        state_ = State::Text;
      } else if (!InSequence(byte)) {
        state_ = State::Text;
        Text(byte, video, cursor);
      }
      break;
    case State::EndOfFile:
    case State::Signature:
    case State::Comment:
    case State::Sauce:
      Metadata(byte, video, cursor);
      break;
  }
}

void AnsiConsole::BeginFile(std::span<const std::uint8_t> file, VideoBuffer& video) {
  state_ = State::Text;
  fileLeft_ = file.size();
  trailerBytes_ = 0;
  video.SetBrightBackgrounds(false);
  // The record is the file's last 128 bytes; a comment block of as many lines as the record
  // counts may stand before it.
  if (file.size() < SAUCE_RECORD_BYTES) return;
  const std::span<const std::uint8_t> record = file.last(SAUCE_RECORD_BYTES);
  if (!std::equal(record.begin(), record.begin() + SAUCE_ID_BYTES, SAUCE_ID)) return;
  trailerBytes_ = SAUCE_RECORD_BYTES;
  const std::size_t comment = sizeof COMMENT_ID - 1 + record[SAUCE_COMMENTS] * COMMENT_LINE_BYTES;
  if (record[SAUCE_COMMENTS] != 0 && file.size() >= SAUCE_RECORD_BYTES + comment) {
    const std::span<const std::uint8_t> block =
        file.subspan(file.size() - SAUCE_RECORD_BYTES - comment, sizeof COMMENT_ID - 1);
    if (std::equal(block.begin(), block.end(), COMMENT_ID)) trailerBytes_ += comment;
  }
  if (record[SAUCE_DATA_TYPE] == CHARACTER_DATA) {
    video.SetBrightBackgrounds((record[SAUCE_FLAGS] & NON_BLINK) != 0);
  }
}

void AnsiConsole::Text(std::uint8_t byte, VideoBuffer& video, CursorPosition& cursor) {
  switch (byte) {
    case ESCAPE:
      state_ = State::Escape;
      break;
    case CARRIAGE_RETURN:
      cursor.column = 1;
      break;
    case LINE_FEED:
      LineFeed(video, cursor);
      break;
    case BACKSPACE:
      cursor.column = std::max(1, cursor.column - 1);
      break;
    case TAB:
      cursor.column = std::min(VideoBuffer::columns, (cursor.column - 1) / 8 * 8 + 9);
      break;
    case BELL:
      break;
    case END_OF_FILE:
      // The DOS end-of-file mark: the art ends here and its metadata may follow.
      state_ = State::EndOfFile;
      break;
    default:
      Draw(byte, video, cursor);
      break;
  }
}

// What follows an end-of-file mark: further marks, a comment block and a SAUCE record are
// the file's metadata, never drawn; their bytes are binary, so none of them acts either.
void AnsiConsole::Metadata(std::uint8_t byte, VideoBuffer& video, CursorPosition& cursor) {
  switch (state_) {
    case State::EndOfFile:
      AfterEndOfFile(byte, video, cursor);
      break;
    case State::Signature:
      Signature(byte, video, cursor);
      break;
    case State::Comment:
      Comment(byte);
      break;
    case State::Sauce:
      Sauce(byte, video);
      break;
    default:
      break;
  }
}

void AnsiConsole::AfterEndOfFile(std::uint8_t byte, VideoBuffer& video, CursorPosition& cursor) {
  if (byte == END_OF_FILE) return;
  if (byte == COMMENT_ID[0] || byte == SAUCE_ID[0]) {
    signature_ = byte == COMMENT_ID[0] ? COMMENT_ID : SAUCE_ID;
    matched_ = 1;
    state_ = State::Signature;
    return;
  }
  // Anything else is text again, such as the line end after a lone mark.
  state_ = State::Text;
  Text(byte, video, cursor);
}

void AnsiConsole::Signature(std::uint8_t byte, VideoBuffer& video, CursorPosition& cursor) {
  if (byte == static_cast<std::uint8_t>(signature_[matched_])) {
    if (signature_[++matched_] != '\0') return;
    matched_ = 0;
    if (signature_ == COMMENT_ID) {
      state_ = State::Comment;
      commentLines_ = 0;
    } else {
      state_ = State::Sauce;
      matched_ = SAUCE_ID_BYTES;
      dataType_ = flags_ = 0;
    }
    return;
  }
  // No metadata after all: the bytes held back are text, and so is this one.
  state_ = State::Text;
  for (int i = 0; i < matched_; ++i) Text(static_cast<std::uint8_t>(signature_[i]), video, cursor);
  Text(byte, video, cursor);
}

void AnsiConsole::Comment(std::uint8_t byte) {
  // matched_ is the place in the comment line. The record follows the last line, and its
  // count of lines comes only after them, so a line that opens with its ID is the record.
  if (matched_ == 0) recordAhead_ = true;
  if (recordAhead_ && matched_ < SAUCE_ID_BYTES) {
    recordAhead_ = byte == static_cast<std::uint8_t>(SAUCE_ID[matched_]);
    if (recordAhead_ && matched_ + 1 == SAUCE_ID_BYTES) {
      state_ = State::Sauce;
      matched_ = SAUCE_ID_BYTES;
      dataType_ = flags_ = 0;
      return;
    }
  }
  if (++matched_ < COMMENT_LINE_BYTES) return;
  matched_ = 0;
  if (++commentLines_ == MAX_COMMENT_LINES) state_ = State::EndOfFile;
}

void AnsiConsole::Sauce(std::uint8_t byte, VideoBuffer& video) {
  if (matched_ == SAUCE_DATA_TYPE) dataType_ = byte;
  if (matched_ == SAUCE_FLAGS) flags_ = byte;
  if (++matched_ < SAUCE_RECORD_BYTES) return;
  // The record of a character file says how its artist had bit 7 shown; a record cut short
  // says nothing.
  if (dataType_ == CHARACTER_DATA) video.SetBrightBackgrounds((flags_ & NON_BLINK) != 0);
  state_ = State::EndOfFile;
}

void AnsiConsole::Draw(std::uint8_t byte, VideoBuffer& video, CursorPosition& cursor) {
  video.At(cursor.row, cursor.column) = Cell{byte, attribute_};
  video.Touch();
  if (cursor.column < VideoBuffer::columns) {
    ++cursor.column;
  } else if (wrap_) {
    // The PC driver wraps as soon as the last column is written, not when the next
    // character arrives; art that fills row 25 to the edge scrolls the screen.
    cursor.column = 1;
    LineFeed(video, cursor);
  }
}

void AnsiConsole::LineFeed(VideoBuffer& video, CursorPosition& cursor) {
  cursor.row = RowBelow(cursor.row, video, attribute_);
}

void AnsiConsole::StartSequence() {
  state_ = State::Csi;
  std::fill(std::begin(parameters_), std::end(parameters_), 0);
  parameterIndex_ = 0;
  anyParameter_ = false;
  privateMarker_ = false;
  intermediate_ = false;
  sequenceLength_ = 0;
}

const std::uint8_t* AnsiConsole::Sequence(const std::uint8_t* at, const std::uint8_t* end,
                                          VideoBuffer& video, CursorPosition& cursor) {
  // Held in locals while the sequence is read: the parameters are ints, and a store to one
  // could otherwise be a store to any of these.
  int length = sequenceLength_;
  int index = parameterIndex_;
  bool any = anyParameter_;
  auto keep = [&] {
    sequenceLength_ = length;
    parameterIndex_ = index;
    anyParameter_ = any;
  };
  while (at != end) {
    const std::uint8_t byte = *at++;
    const SequenceByte kind = SEQUENCE_BYTE[byte];
    if (kind == SequenceByte::None) {
      // A broken sequence is dropped, and the byte that broke it is output as if no
      // sequence had been open: a CR or LF inside art still ends its line, an ESC starts the
      // next sequence, and no text after the damage is lost.
      keep();
      state_ = State::Text;
      Text(byte, video, cursor);
      return at;
    }
    if (++length > MAX_SEQUENCE_BYTES) {
      // Longer than any sequence the driver knows: dropped whole, its final byte included,
      // so that no tail of it shows as text.
      keep();
      state_ = kind == SequenceByte::Final ? State::Text : State::Overlong;
      return at;
    }
    switch (kind) {
      case SequenceByte::Digit:
        any = true;
        if (index < MAX_PARAMETERS) {
          int& value = parameters_[index];
          value = std::min(MAX_PARAMETER_VALUE, value * 10 + (byte - '0'));
        }
        break;
      case SequenceByte::Separator:
        any = true;
        if (index < MAX_PARAMETERS) ++index;
        break;
      case SequenceByte::PrivateMarker:
        privateMarker_ = true;
        break;
      case SequenceByte::Intermediate:
        intermediate_ = true;
        break;
      case SequenceByte::Final:
        keep();
        state_ = State::Text;
        // Sequences with intermediates belong to other terminals' vocabularies.
        if (!intermediate_) Execute(byte, video, cursor);
        return at;
      case SequenceByte::None:
        break;
    }
  }
  keep();
  return at;
}

int AnsiConsole::ParameterCount() const {
  return anyParameter_ ? std::min(parameterIndex_ + 1, MAX_PARAMETERS) : 0;
}

int AnsiConsole::Parameter(int index) const {
  return index < ParameterCount() ? parameters_[index] : 0;
}

void AnsiConsole::Execute(std::uint8_t finalByte, VideoBuffer& video, CursorPosition& cursor) {
  if (finalByte == 'h' || finalByte == 'l') {
    // "=7h" is the driver's own spelling, "?7h" the VT one; plain "7h" is accepted too.
    for (int i = 0; i < ParameterCount(); ++i) {
      if (parameters_[i] == WRAP_MODE) wrap_ = finalByte == 'h';
    }
    return;
  }
  if (privateMarker_) return;
  // Missing and zero counts both mean one step.
  const int count = std::max(1, Parameter(0));
  switch (finalByte) {
    case 'H':
    case 'f':
      cursor.row = std::clamp(Parameter(0), 1, VideoBuffer::rows);
      cursor.column = std::clamp(Parameter(1), 1, VideoBuffer::columns);
      break;
    case 'A':
      cursor.row = std::max(1, cursor.row - count);
      break;
    case 'B':
      cursor.row = std::min(VideoBuffer::rows, cursor.row + count);
      break;
    case 'C':
      cursor.column = std::min(VideoBuffer::columns, cursor.column + count);
      break;
    case 'D':
      cursor.column = std::max(1, cursor.column - count);
      break;
    case 'J':
      // The PC driver knows only "erase display", whatever the parameter says.
      video.Fill(attribute_);
      cursor = CursorPosition{1, 1};
      break;
    case 'K':
      video.FillRow(cursor.row, cursor.column, attribute_);
      break;
    case 's':
      saved_ = cursor;
      break;
    case 'u':
      cursor = saved_;
      break;
    case 'm':
      SelectGraphicRendition();
      break;
    default:
      break;  // device status requests and everything unknown: no effect
  }
}

void AnsiConsole::SelectGraphicRendition() {
  SelectGraphicRendition(parameters_, ParameterCount());
}

void AnsiConsole::SelectGraphicRendition(const int* values, int count) {
  std::uint16_t rendition = Rendition(rendition_, 0);  // no parameter means 0
  if (count > 0) {
    rendition = rendition_;
    for (const int* p = values; p != values + count; ++p) rendition = Rendition(rendition, *p);
  }
  rendition_ = rendition;
  attribute_ = ATTRIBUTE_OF_RENDITION[rendition];
}

}  // namespace grivelholm::platform
