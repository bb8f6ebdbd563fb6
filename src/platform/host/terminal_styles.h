// The styles the terminal is told a cell's PC attribute in: for a colour mode, every
// attribute's SGR sequence and every change from one to another, made once at start-up so that
// a paint copies them and builds no text. The renderer holds one.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/host/terminal_charset.h"

namespace grivelholm::platform::host {

// The 16 PC text colours as the VGA draws them, 0xRRGGBB.
inline constexpr std::array<std::uint32_t, 16> VGA_PALETTE = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The entry of the xterm 256-colour palette, from 16 to 255, nearest to `rgb`. Entries 0-15
// are left out because terminals let users change them.
int Nearest256(std::uint32_t rgb);

// A short piece of output in a slot of fixed size, so that it is copied whole, with one move
// of a known length, and the output then advanced by its real length.
template <std::size_t N>
struct Piece {
  std::array<char, N> bytes{};
  std::uint8_t size = 0;
  void Set(std::string_view text) {
    if (text.size() > N) throw std::logic_error("a piece of the screen's output outgrew its slot");
    bytes.fill('\0');
    std::copy(text.begin(), text.end(), bytes.begin());
    size = static_cast<std::uint8_t>(text.size());
  }
  std::string_view Text() const { return {bytes.data(), size}; }
  char* CopyTo(char* at) const {
    std::memcpy(at, bytes.data(), N);
    return at + size;
  }
};
// Room past the end of what is written that a whole slot's copy may touch.
inline constexpr std::size_t PIECE_SLACK = 32;

class StyleTable {
 public:
  // `dim`: the terminal has a dim (half-bright) attribute, for dark grey without colours.
  StyleTable(ColorMode mode, bool dim);

  // A style is chosen by the attribute and, for attributes with bit 7, by what the screen
  // makes of that bit: index = attribute, plus BRIGHT_BACKGROUND when it is a bright
  // background rather than blink.
  static constexpr int BRIGHT_BACKGROUND = 0x100;
  // Plus REVERSED_GLYPH for a glyph drawn as a blank in reverse video (the full block where
  // the terminal has none): the cell's foreground fills it.
  static constexpr int REVERSED_GLYPH = 0x200;
  static constexpr std::size_t STYLE_COUNT = 0x400;
  static int Index(std::uint8_t attribute, bool brightBackgrounds) {
    // Without a branch: the bit's meaning is the same for the whole screen, the bit is not.
    return attribute | ((attribute & 0x80) << 1 & (brightBackgrounds ? BRIGHT_BACKGROUND : 0));
  }

  // Each style in one word, for comparing and indexing at once: the foreground's index in
  // bits 0-7, the background's in 8-15, the switches (bold, reverse, blink, dim) in 16-19.
  // Equal exactly when the sequences are, so that a change of style is found and sent
  // without building any text.
  static constexpr std::uint32_t FOREGROUND_CODE = 0xFF;
  static constexpr std::uint32_t BACKGROUND_CODE = 0xFF00;
  static constexpr std::uint32_t BOLD_CODE = 1U << 16;
  static constexpr std::uint32_t REVERSE_CODE = 2U << 16;
  static constexpr std::uint32_t DIM_CODE = 8U << 16;
  std::uint32_t Code(int index) const { return code_[static_cast<std::size_t>(index)]; }

  // The style's whole sequence from one the terminal was not told ("\x1b[0;38;5;19;48;5;16m");
  // empty without sequences (Plain).
  const Piece<64>& Fresh(int index) const { return fresh_[static_cast<std::size_t>(index)]; }

  // The sequence from the style coded `have` to `want`, both known, written at `at`; returns
  // where it ends. Made without a branch: which parts of a colour change follow no pattern a
  // predictor could learn. It may write past where it ends by up to PIECE_SLACK bytes.
  char* Step(char* at, std::uint32_t have, std::uint32_t want) const {
    // Only what differs: this runs for nearly every cell of dense art. Each parameter comes
    // with the ';' that would follow another; the first one's becomes the '['. Every piece is
    // copied; a piece that is not wanted is not counted, and what it left past the end is
    // written over by what follows.
    const std::uint32_t differs = have ^ want;
    char* end = at + 1;
    const auto& front = foregroundPiece_[want & 0xFF];
    std::memcpy(end, front.bytes.data(), sizeof front.bytes);
    end += (differs & 0xFF) != 0 ? front.size : 0;
    const auto& back = backgroundPiece_[(want >> 8) & 0xFF];
    std::memcpy(end, back.bytes.data(), sizeof back.bytes);
    end += (differs & 0xFF00) != 0 ? back.size : 0;
    end = switchesPiece_[(have >> 16) * 16 + (want >> 16)].CopyTo(end);
    at[0] = '\x1b';
    at[1] = '[';
    *end = 'm';
    return end != at + 1 ? end + 1 : at;
  }

  // The most a change of style can take, fresh or as a step.
  std::size_t LongestChange() const;

 private:
  // What the terminal is told: the colours as indices into the tables of their SGR
  // parameters, equal exactly when the parameters are.
  struct Style {
    std::int8_t foreground = NO_COLOR;  // into foregroundText_
    std::int8_t background = NO_COLOR;  // into backgroundText_
    bool bold = false;
    bool reverse = false;
    bool blink = false;
    bool dim = false;
  };
  // The colour index of monochrome, where no colour is sent: an entry of the colour tables
  // like the 16 others, with no parameters, so that a change of style finds it as any other.
  static constexpr std::int8_t NO_COLOR = 16;
  static constexpr std::size_t COLOR_ENTRIES = 17;
  // The longest step: both colours as 24-bit triples, bold or dim (";22;2"), reverse, blink.
  static constexpr std::size_t MAX_STYLE_CHANGE = 2 + 2 * 17 + 5 + 2 * 3 + 1;
  static constexpr int Switches(const Style& style) {
    return (style.bold ? 1 : 0) | (style.reverse ? 2 : 0) | (style.blink ? 4 : 0) |
           (style.dim ? 8 : 0);
  }
  void Build();
  Style StyleOf(int index) const;

  ColorMode mode_;
  bool dim_;
  // SGR parameters of each colour ("38;5;19").
  std::array<std::string, COLOR_ENTRIES> foregroundText_;
  std::array<std::string, COLOR_ENTRIES> backgroundText_;
  // In slots rather than strings: start-up makes a thousand and need not ask the heap.
  std::array<Piece<64>, STYLE_COUNT> fresh_;
  // The same parameters, each with the ';' that puts it after another, in slots: a colour,
  // and for each old and new set of the four switches (bold, reverse, blink, dim) what
  // changes.
  std::array<Piece<24>, COLOR_ENTRIES> foregroundPiece_;
  std::array<Piece<24>, COLOR_ENTRIES> backgroundPiece_;
  std::array<Piece<16>, 256> switchesPiece_;
  // For each of the 16 colours, the first whose parameters are the same (StyleOf's indices).
  std::array<std::int8_t, 16> sameForeground_{};
  std::array<std::int8_t, 16> sameBackground_{};
  std::array<std::uint32_t, STYLE_COUNT> code_{};
};

}  // namespace grivelholm::platform::host
