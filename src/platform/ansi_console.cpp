#include "platform/ansi_console.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/colour_order.h"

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

// The bits of a graphic rendition (AnsiConsole::rendition_) above its two colours.
constexpr std::uint16_t BOLD = 1 << 6;
constexpr std::uint16_t BLINK = 1 << 7;
constexpr std::uint16_t REVERSE = 1 << 8;
constexpr std::uint16_t CONCEALED = 1 << 9;
constexpr std::uint16_t PLAIN_RENDITION = 7;  // light grey on black

// What each SGR parameter does to a rendition: the bits kept, then the bits set. Those
// above 47 change nothing, as the last entry does.
struct RenditionChange {
  std::uint16_t keep = 0x3FF;
  std::uint16_t set = 0;
};
constexpr std::array<RenditionChange, 49> RENDITION_CHANGE = [] {
  std::array<RenditionChange, 49> changes{};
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
  // No branch: a parameter is never below 0, and those past the table take its last entry.
  const auto last = static_cast<unsigned>(RENDITION_CHANGE.size() - 1);
  return RENDITION_CHANGE[std::min(static_cast<unsigned>(parameter), last)];
}

constexpr std::uint16_t Rendition(std::uint16_t rendition, int parameter) {
  const RenditionChange change = ChangeOf(parameter);
  return static_cast<std::uint16_t>((rendition & change.keep) | change.set);
}

// The attribute byte of every graphic rendition.
constexpr std::array<std::uint8_t, 1024> ATTRIBUTE_OF_RENDITION = [] {
  std::array<std::uint8_t, 1024> attributes{};
  for (int rendition = 0; rendition < 1024; ++rendition) {
    int front = PcColourOfAnsi(rendition);
    int back = PcColourOfAnsi(rendition >> 3);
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

// The cursor's step for each move by a count, up (A), down, forward and back (D).
struct MoveStep {
  int rows = 0;
  int columns = 0;
};
constexpr std::array<MoveStep, 4> MOVE_STEPS = {{{-1, 0}, {1, 0}, {0, 1}, {0, -1}}};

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

// Eight bytes as read from memory to the number whose lowest byte is the first of them, and
// back (the same swap, or none).
std::uint64_t LittleEndian(std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(word);
  return word;
}

std::uint64_t EightBytes(const std::uint8_t* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return LittleEndian(word);
}

// How many of the eight bytes in `word` come before the first below 0x20 (8 if none). Every
// byte the driver acts on is below 0x20; the few glyphs there are left to the byte table.
int GlyphsAmong(std::uint64_t word) {
  constexpr std::uint64_t ONES = 0x0101010101010101;
  // A byte's top bit for each byte below 0x20: exact up to the first, which is all that
  // counts (the borrow out of it may flag the bytes above).
  const std::uint64_t below = (word - 0x20 * ONES) & ~word & (0x80 * ONES);
  return std::countr_zero(below) / 8;
}

// The cells of eight characters in `attribute`: the first four, then the last four, each
// as the eight bytes the cells take in memory.
std::array<std::uint64_t, 2> EightCells(std::uint64_t characters, std::uint8_t attribute) {
  static_assert(sizeof(Cell) == 2 && offsetof(Cell, character) == 0);
  const std::uint64_t attributes = attribute * std::uint64_t{0x0100010001000100};
  std::array<std::uint64_t, 2> cells{};
  for (int half = 0; half < 2; ++half) {
    // Four characters spread to every other byte.
    std::uint64_t t = (characters >> (32 * half)) & 0xFFFFFFFF;
    t = (t | (t << 16)) & 0x0000FFFF0000FFFF;
    t = (t | (t << 8)) & 0x00FF00FF00FF00FF;
    cells[static_cast<std::size_t>(half)] = t | attributes;
  }
  return cells;
}

// Of eight cells, the bytes of the first `glyphs`: in the two halves as EightCells has them.
constexpr std::array<std::array<std::uint64_t, 2>, 9> FIRST_CELLS = [] {
  std::array<std::array<std::uint64_t, 2>, 9> masks{};
  for (int glyphs = 0; glyphs <= 8; ++glyphs) {
    for (int cell = 0; cell < glyphs; ++cell) {
      masks[static_cast<std::size_t>(glyphs)][static_cast<std::size_t>(cell / 4)] |=
          std::uint64_t{0xFFFF} << (16 * (cell % 4));
    }
  }
  return masks;
}();

// Draws the glyphs from `at` on in `attribute` into `cell`, the cursor's, and the cells after
// it, up to the row's last cell (left to Draw, which wraps after it); `cell` and `column`
// move past them. Returns the first byte not drawn. The caller tells the screen that it
// changed.
[[gnu::always_inline]] inline const std::uint8_t* DrawGlyphs(const std::uint8_t* at,
                                                             const std::uint8_t* end,
                                                             std::uint8_t attribute, Cell*& cell,
                                                             int& column) {
  const std::ptrdiff_t room = VideoBuffer::columns - column;
  const std::uint8_t* const stop = at + std::min(end - at, room);
  const std::uint8_t* p = at;
  // Eight bytes at a time while they lie before the stop: those before the first byte below
  // 0x20 drawn at once (the cells after them keep what they hold), with no branch on how many.
  while (stop - p >= 8) {
    const std::uint64_t characters = EightBytes(p);
    const int glyphs = GlyphsAmong(characters);
    const std::array<std::uint64_t, 2> cells = EightCells(characters, attribute);
    const std::array<std::uint64_t, 2>& drawn = FIRST_CELLS[static_cast<std::size_t>(glyphs)];
    std::array<std::uint64_t, 2> held{};
    std::memcpy(held.data(), cell, sizeof held);
    for (std::size_t half = 0; half < 2; ++half) {
      held[half] = LittleEndian(held[half]);
      held[half] = LittleEndian((held[half] & ~drawn[half]) | (cells[half] & drawn[half]));
    }
    std::memcpy(static_cast<void*>(cell), held.data(), sizeof held);
    p += glyphs;
    cell += glyphs;
    if (glyphs != 8) break;
  }
  // The rest one at a time: those past the stop's last eight, and the byte below 0x20.
  while (p != stop && IS_GLYPH[*p]) *cell++ = Cell{*p++, attribute};
  column += static_cast<int>(p - at);
  return p;
}

void Clamp(CursorPosition& cursor) {
  cursor.row = std::clamp(cursor.row, 1, VideoBuffer::rows);
  cursor.column = std::clamp(cursor.column, 1, VideoBuffer::columns);
}

// The metadata at a screen file's end, as the SAUCE layout places it: how many bytes it
// takes, and whether its record asks for bright backgrounds.
struct Trailer {
  std::size_t bytes = 0;
  bool brightBackgrounds = false;
};

Trailer TrailerOf(std::span<const std::uint8_t> file) {
  // The record is the file's last 128 bytes; a comment block of as many lines as the record
  // counts may stand before it.
  Trailer trailer;
  if (file.size() < SAUCE_RECORD_BYTES) return trailer;
  const std::span<const std::uint8_t> record = file.last(SAUCE_RECORD_BYTES);
  if (!std::equal(record.begin(), record.begin() + SAUCE_ID_BYTES, SAUCE_ID)) return trailer;
  trailer.bytes = SAUCE_RECORD_BYTES;
  const std::size_t comment = sizeof COMMENT_ID - 1 + record[SAUCE_COMMENTS] * COMMENT_LINE_BYTES;
  if (record[SAUCE_COMMENTS] != 0 && file.size() >= SAUCE_RECORD_BYTES + comment) {
    const std::span<const std::uint8_t> block =
        file.subspan(file.size() - SAUCE_RECORD_BYTES - comment, sizeof COMMENT_ID - 1);
    if (std::equal(block.begin(), block.end(), COMMENT_ID)) trailer.bytes += comment;
  }
  trailer.brightBackgrounds =
      record[SAUCE_DATA_TYPE] == CHARACTER_DATA && (record[SAUCE_FLAGS] & NON_BLINK) != 0;
  return trailer;
}

}  // namespace

void AnsiConsole::Write(std::span<const std::uint8_t> bytes, VideoBuffer& video,
                        CursorPosition& cursor) {
  // The cursor belongs to the machine, which may have put it anywhere; within the run only
  // the driver moves it, and never off the screen.
  Clamp(cursor);
  Run(bytes.data(), bytes.data() + bytes.size(), video, cursor);
}

void AnsiConsole::WriteFile(std::span<const std::uint8_t> file, VideoBuffer& video,
                            CursorPosition& cursor) {
  state_ = State::Text;
  const Trailer trailer = TrailerOf(file);
  video.SetBrightBackgrounds(trailer.brightBackgrounds);
  Clamp(cursor);
  ConsoleModes modes = Modes(cursor);
  if (replay_.Replay(file, video, modes)) {
    TakeModes(modes, cursor);
    return;
  }
  // The metadata found at the file's end is not interpreted at all.
  Run(file.data(), file.data() + (file.size() - trailer.bytes), video, cursor);
  // The file's metadata ends with the file: a record cut short takes nothing after it.
  if (InMetadata()) state_ = State::Text;
  // A file that ends inside a sequence leaves the parser holding it: not kept.
  if (state_ == State::Text) replay_.Keep(video, Modes(cursor));
}

void AnsiConsole::TakeModes(const ConsoleModes& modes, CursorPosition& cursor) {
  cursor = modes.cursor;
  rendition_ = modes.rendition;
  attribute_ = ATTRIBUTE_OF_RENDITION[rendition_];
  wrap_ = modes.wrap;
  saved_ = modes.saved;
}

// Inlined into both callers, the text loop above all: there a sequence begun in the run costs
// no call, and what it has read stays in registers (a sixth of the time a screen of art takes).
template <bool resumed>
[[gnu::always_inline]] inline const std::uint8_t* AnsiConsole::Sequence(const std::uint8_t* at,
                                                                        const std::uint8_t* end,
                                                                        VideoBuffer& video,
                                                                        CursorPosition& cursor) {
  Command& c = command_;
  // What has been read in locals, kept in the command when the sequence ends or the run
  // does: the values are ints, and a store to one could otherwise be a store to any of
  // these. A sequence begun in this run starts from nothing.
  int index = 0;
  int value = 0;
  int length = 0;
  bool privateMarker = false;
  bool intermediate = false;
  // The rendition the parameters so far would make, were the sequence a colour: each is
  // applied at its separator, so that a colour needs no second pass over them.
  std::uint16_t rendition = rendition_;
  if constexpr (resumed) {
    index = c.index;
    value = c.values[index];
    length = c.length;
    privateMarker = c.privateMarker;
    intermediate = c.intermediate;
    for (int i = 0; i < std::min(index, MAX_PARAMETERS); ++i) {
      rendition = Rendition(rendition, c.values[i]);
    }
  }
  const auto keep = [&] {
    c.values[index] = value;
    c.index = index;
    c.length = length;
    c.privateMarker = privateMarker;
    c.intermediate = intermediate;
  };
  for (;;) {
    // Those past the bound are read as the byte after the loop.
    const std::uint8_t* const first = at;
    const std::uint8_t* const limit =
        at + std::min<std::ptrdiff_t>(end - at, MAX_SEQUENCE_BYTES - length);
    // The value being read stays in a local, stored when a separator or the final byte ends it.
    for (; at != limit; ++at) {
      const unsigned digit = *at - unsigned{'0'};
      if (digit < 10) {
        value = std::min(MAX_PARAMETER_VALUE, value * 10 + static_cast<int>(digit));
      } else if (*at == ';') {
        c.values[index] = value;
        if (index < MAX_PARAMETERS) rendition = Rendition(rendition, value);
        // Past the last kept parameter the surplus goes to a slot that nothing reads.
        index = std::min(index + 1, MAX_PARAMETERS);
        value = 0;
      } else {
        break;
      }
    }
    length += static_cast<int>(at - first);
    if (at == end) {
      // The sequence goes on in the next run.
      keep();
      state_ = State::Csi;
      return at;
    }
    const std::uint8_t byte = *at++;
    const SequenceByte kind = SEQUENCE_BYTE[byte];
    if (kind == SequenceByte::Final && length < MAX_SEQUENCE_BYTES) {
      // A sequence begun in the text state leaves it as it was.
      if constexpr (resumed) state_ = State::Text;
      // Sequences with intermediates belong to other terminals' vocabularies. Colours,
      // nearly every sequence of any art, are asked for first and applied as read: the
      // values before the last at their separators, the last from `value` (0 when there is
      // no parameter, which is a reset as 0 is), none past the kept ones.
      if (intermediate) return at;
      if (byte == 'm' && !privateMarker) {
        if (index < MAX_PARAMETERS) rendition = Rendition(rendition, value);
        rendition_ = rendition;
        attribute_ = ATTRIBUTE_OF_RENDITION[rendition];
        return at;
      }
      keep();
      c.finalByte = byte;
      Execute(c, video, cursor);
      return at;
    }
    if (kind == SequenceByte::None) {
      // A broken sequence is dropped, and the byte that broke it is output as if no
      // sequence had been open: a CR or LF inside art still ends its line, an ESC starts the
      // next sequence, and no text after the damage is lost.
      state_ = State::Text;
      return at - 1;
    }
    if (++length > MAX_SEQUENCE_BYTES) {
      // Longer than any sequence the driver knows: dropped whole, its final byte included,
      // so that no tail of it shows as text.
      state_ = kind == SequenceByte::Final ? State::Text : State::Overlong;
      return at;
    }
    if (kind == SequenceByte::PrivateMarker) privateMarker = true;
    if (kind == SequenceByte::Intermediate) intermediate = true;
  }
}

void AnsiConsole::Run(const std::uint8_t* at, const std::uint8_t* end, VideoBuffer& video,
                      CursorPosition& cursor) {
  while (at != end) {
    switch (state_) {
      case State::Text:
        at = TextRun(at, end, video, cursor);
        break;
      case State::Csi:
        at = Sequence<true>(at, end, video, cursor);
        break;
      default:
        Interpret(*at++, video, cursor);
        break;
    }
  }
}

const std::uint8_t* AnsiConsole::TextRun(const std::uint8_t* at, const std::uint8_t* end,
                                         VideoBuffer& video, CursorPosition& cursor) {
  // Nearly every byte of art is a glyph or in a sequence: runs of glyphs go straight into
  // the cells, and a sequence's ESC [ straight to its parameters. The cursor and its cell are
  // kept in locals meanwhile: a cell is bytes, and a store to one could otherwise be a store
  // to the cursor.
  CursorPosition place = cursor;
  Cell* cell = &video.At(place.row, place.column);
  bool drawn = false;
  while (at != end) {
    const std::uint8_t* const glyphs = at;
    at = DrawGlyphs(at, end, attribute_, cell, place.column);
    drawn = drawn || at != glyphs;
    if (at == end) break;
    const std::uint8_t byte = *at++;
    if (byte == ESCAPE && at != end && *at == '[') {
      const CursorPosition before = place;
      at = Sequence<false>(at + 1, end, video, place);
      if (state_ != State::Text) break;
      // A colour, nearly every sequence of art, moves the cursor no more than a broken
      // sequence does (its byte is read next, as text); nor does any scroll the screen.
      if (place == before) continue;
    } else if (byte == CARRIAGE_RETURN) {
      // Line ends here rather than through Text's table of jumps, which guesses them worse.
      place.column = 1;
    } else {
      // A copy for the call, so that the cursor itself stays in registers.
      CursorPosition moved = place;
      if (byte == LINE_FEED) {
        LineFeed(video, moved);
      } else {
        Text(byte, video, moved);
      }
      place = moved;
      if (state_ != State::Text) break;
    }
    cell = &video.At(place.row, place.column);
  }
  cursor = place;
  // The screen's count of changes, once for all the glyphs drawn: no one reads it meanwhile.
  if (drawn) video.Touch();
  return at;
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
      Sequence<true>(&byte, &byte + 1, video, cursor);
      break;
    case State::Overlong:
      if (SEQUENCE_BYTE[byte] == SequenceByte::Final) {
        state_ = State::Text;
      } else if (SEQUENCE_BYTE[byte] == SequenceByte::None) {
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
  // On the bottom row the screen scrolls instead.
  if (cursor.row < VideoBuffer::rows) {
    ++cursor.row;
  } else {
    video.ScrollUp(attribute_);
  }
}

void AnsiConsole::StartSequence() {
  state_ = State::Csi;
  command_.values[0] = 0;
  command_.index = 0;
  command_.privateMarker = false;
  command_.intermediate = false;
  command_.length = 0;
}

// Inlined where a sequence ends, as the colours are read there: the cursor's moves and saves,
// two in five sequences of art, then cost no call (a twentieth of the time a screen takes).
[[gnu::always_inline]] inline void AnsiConsole::Execute(const Command& command, VideoBuffer& video,
                                                        CursorPosition& cursor) {
  // Colours are acted on where the sequence is read, and never come here.
  const std::uint8_t finalByte = command.finalByte;
  if (finalByte == 'h' || finalByte == 'l') {
    // "=7h" is the driver's own spelling, "?7h" the VT one; plain "7h" is accepted too.
    for (int i = 0; i < command.Count(); ++i) {
      if (command.values[i] == WRAP_MODE) wrap_ = finalByte == 'h';
    }
    return;
  }
  if (command.privateMarker) return;
  // Missing and zero counts both mean one step. The four moves by a count share one way,
  // with no jump through a table that guesses them badly where art mixes them.
  const int count = std::max(1, command.Parameter(0));
  if (const unsigned move = finalByte - unsigned{'A'}; move < MOVE_STEPS.size()) {
    const MoveStep step = MOVE_STEPS[move];
    cursor.row = std::clamp(cursor.row + step.rows * count, 1, VideoBuffer::rows);
    cursor.column = std::clamp(cursor.column + step.columns * count, 1, VideoBuffer::columns);
    return;
  }
  switch (finalByte) {
    case 'H':
    case 'f':
      cursor.row = std::clamp(command.Parameter(0), 1, VideoBuffer::rows);
      cursor.column = std::clamp(command.Parameter(1), 1, VideoBuffer::columns);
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
    default:
      break;  // device status requests and everything unknown: no effect
  }
}

}  // namespace grivelholm::platform
