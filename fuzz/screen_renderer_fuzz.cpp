// The screen renderer driven by a script of screen changes, its bytes fed to a terminal
// emulator (libvterm). After every frame the emulator must show exactly the video buffer:
// glyph, colours, blink, and the cursor where it was asked for. The bytes must be UTF-8 whose
// only controls are the renderer's own CSI sequences, so no byte of the buffer can reach the
// terminal as a control; a frame with nothing new must send nothing. In the other character
// sets the bytes are ASCII (with the line-drawing set's switches) or code page 437, still
// without a control, and each cell shows what a paint of every byte showed for its byte.
//
// Input: the first byte picks the colour mode (modulo 5) and the character set (divided by
// 5, modulo 4: UTF-8, ASCII with xterm's or with screen's line-drawing set, code page 437),
// then operations, each an opcode and operands:
//   0 render            1 r c ch at   one cell            2 r c n ch at   a run of n cells
//   3 r c  cursor (signed, may be off screen)             4 cursor shown or hidden
//   5 rows columns  the terminal is resized               6 r c  the terminal is scribbled on
//   7 at  scroll up     8 at  fill
//   9 hi lo bytes  that many bytes drawn through the console driver, as screen files are
//  10  bit 7 switches between blink and bright backgrounds
// (opcodes are taken modulo 11).
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/ansi_console.h"
#include "platform/colour_order.h"
#include "platform/cp437.h"
#include "platform/host/terminal_screen.h"
#include "platform/host/terminal_styles.h"

namespace {

namespace platform = grivelholm::platform;
namespace host = grivelholm::platform::host;
using platform::CursorPosition;
using platform::VideoBuffer;

constexpr int ROWS = VideoBuffer::rows;
constexpr int COLUMNS = VideoBuffer::columns;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// One decoded code point, or -1 for a byte that does not start valid UTF-8.
long NextCodePoint(std::string_view bytes, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(bytes[at++]);
  if (lead < 0x80) return lead;
  int extra = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
  if (lead >= 0xF5 || extra < 0) return -1;
  long value = lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    if (at >= bytes.size()) return -1;
    const auto next = static_cast<unsigned char>(bytes[at++]);
    if ((next & 0xC0) != 0x80) return -1;
    value = value << 6 | (next & 0x3F);
  }
  const long least[] = {0, 0x80, 0x800, 0x10000};
  if (value < least[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
  return value;
}

// The only sequences the renderer may send: cursor position, up, down, forward and back,
// erase display, SGR, and showing or hiding the cursor.
bool OwnSequence(std::string_view bytes, std::size_t& at) {
  if (at >= bytes.size() || bytes[at] != '[') return false;
  ++at;
  const bool privateMode = at < bytes.size() && bytes[at] == '?';
  if (privateMode) ++at;
  const std::size_t parameters = at;
  while (at < bytes.size() && ((bytes[at] >= '0' && bytes[at] <= '9') || bytes[at] == ';')) ++at;
  if (at >= bytes.size()) return false;
  const char final = bytes[at++];
  const std::string_view given = bytes.substr(parameters, at - 1 - parameters);
  if (privateMode) return (final == 'h' || final == 'l') && given == "25";
  return final == 'H' || final == 'A' || final == 'B' || final == 'C' || final == 'D' ||
         final == 'J' || final == 'm';
}

// The character sets the renderer can draw in, with the line-drawing sets of xterm and of
// screen/tmux (shifted in and out).
struct GlyphCharset {
  host::Charset charset;
  host::LineDrawingSet lines;
};
const GlyphCharset CHARSETS[] = {
    {host::Charset::Utf8, {}},
    {host::Charset::Ascii,
     {"``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~", "\x1b(0", "\x1b(B", ""}},
    {host::Charset::Ascii,
     {"++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~", "\x0e", "\x0f",
      "\x1b(B\x1b)0"}},
    {host::Charset::Cp437, {}},
};

// A designation of G0 or G1 as ASCII or the line-drawing set, as the sets above send.
bool CharsetSwitch(std::string_view bytes, std::size_t& at) {
  if (at + 1 >= bytes.size() || (bytes[at] != '(' && bytes[at] != ')')) return false;
  if (bytes[at + 1] != '0' && bytes[at + 1] != 'B') return false;
  at += 2;
  return true;
}

// In a single-byte charset: ASCII only, or code page 437 bytes, none of them a control.
void CheckSingleBytes(std::string_view bytes, bool lineEndsAllowed, host::Charset charset) {
  for (std::size_t at = 0; at < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[at++]);
    if (b == 0x1B) {
      std::size_t after = at;
      FUZZ_CHECK(OwnSequence(bytes, at) || CharsetSwitch(bytes, after));
      at = std::max(at, after);
    } else if (b == '\r' || b == '\n') {
      FUZZ_CHECK(lineEndsAllowed);
    } else if (b == 0x0E || b == 0x0F) {
      FUZZ_CHECK(charset == host::Charset::Ascii);
    } else {
      FUZZ_CHECK(b >= 0x20 && b != 0x7F && (charset == host::Charset::Cp437 || b < 0x80));
    }
  }
}

void CheckBytes(std::string_view bytes, bool lineEndsAllowed,
                host::Charset charset = host::Charset::Utf8) {
  if (charset != host::Charset::Utf8) return CheckSingleBytes(bytes, lineEndsAllowed, charset);
  for (std::size_t at = 0; at < bytes.size();) {
    const long c = NextCodePoint(bytes, at);
    FUZZ_CHECK(c >= 0);
    if (c == 0x1B) {
      FUZZ_CHECK(OwnSequence(bytes, at));
    } else if (c == '\r' || c == '\n') {
      FUZZ_CHECK(lineEndsAllowed);
    } else {
      FUZZ_CHECK(c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F));
    }
  }
}

// The terminal: a libvterm screen of the size the renderer is told.
class Emulator {
 public:
  // `cp437`: bytes above 0x7F are code page 437 glyphs, as a BBS terminal takes them.
  Emulator(int rows, int columns, bool cp437 = false)
      : vt_(vterm_new(rows, columns)), cp437_(cp437) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = &Emulator::SetTermProp;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void Write(std::string_view raw) {
    std::string bytes;
    for (char c : raw) {
      const auto b = static_cast<std::uint8_t>(c);
      bytes += cp437_ && b >= 0x80 ? platform::Cp437ToUtf8(b) : std::string(1, c);
    }
    vterm_input_write(vt_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
  }
  void Resize(int rows, int columns) { vterm_set_size(vt_, rows, columns); }

  VTermScreenCell Cell(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell;
  }
  CursorPosition Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return CursorPosition{pos.row + 1, pos.col + 1};
  }
  bool CursorVisible() const { return cursorVisible_; }

 private:
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE)
      static_cast<Emulator*>(user)->cursorVisible_ = value->boolean;
    return 1;
  }

  VTerm* vt_;
  bool cp437_;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  bool cursorVisible_ = true;
};

bool IsIndexed(const VTermColor& color, int index) {
  return VTERM_COLOR_IS_INDEXED(&color) && color.indexed.idx == index;
}

bool IsRgb(const VTermColor& color, std::uint32_t rgb) {
  return VTERM_COLOR_IS_RGB(&color) && color.rgb.red == ((rgb >> 16) & 0xFF) &&
         color.rgb.green == ((rgb >> 8) & 0xFF) && color.rgb.blue == (rgb & 0xFF);
}

// What the terminal shows for each byte: in UTF-8 the code page's glyph; in the other sets
// what one paint of every byte showed, which must be ASCII or a line or shade there.
using Looks = std::array<char32_t, 256>;

Looks LooksOf(const GlyphCharset& charset) {
  Looks looks{};
  if (charset.charset == host::Charset::Utf8) {
    for (int b = 0; b < 256; ++b) {
      const char32_t glyph = platform::Cp437ToUnicode(static_cast<std::uint8_t>(b));
      const bool control = glyph < 0x20 || (glyph >= 0x7F && glyph <= 0x9F);
      looks[static_cast<std::size_t>(b)] = control ? U' ' : glyph;
    }
    return looks;
  }
  VideoBuffer all;
  for (int b = 0; b < 256; ++b)
    all.At(1 + b / COLUMNS, 1 + b % COLUMNS).character = static_cast<std::uint8_t>(b);
  host::ScreenRenderer renderer(host::ColorMode::Ansi16, charset.charset, charset.lines);
  Emulator terminal(ROWS, COLUMNS, charset.charset == host::Charset::Cp437);
  terminal.Write(renderer.Draw(all, CursorPosition{}, false, host::TerminalSize{}));
  for (int b = 0; b < 256; ++b) {
    const VTermScreenCell cell = terminal.Cell(1 + b / COLUMNS, 1 + b % COLUMNS);
    const char32_t seen = cell.chars[0] == 0 ? U' ' : cell.chars[0];
    if (charset.charset == host::Charset::Ascii) {
      FUZZ_CHECK((seen >= 0x20 && seen < 0x7F) || (seen >= 0x2500 && seen <= 0x257F) ||
                 seen == 0x2592);
    }
    looks[static_cast<std::size_t>(b)] = seen;
  }
  return looks;
}

// `reversedGlyph`: the cell's glyph is drawn as a blank in reverse video (the full block in
// ASCII), so that its foreground fills it.
void CheckCell(host::ColorMode mode, const Looks& looks, bool brightBackgrounds, bool reversedGlyph,
               const platform::Cell& want, const VTermScreenCell& shown) {
  const std::uint32_t expected = looks[want.character];
  const std::uint32_t seen = shown.chars[0] == 0 ? U' ' : shown.chars[0];
  FUZZ_CHECK(seen == expected && shown.chars[1] == 0 && shown.width == 1);

  const int foreground = want.attribute & 0x0F;
  const int background = (want.attribute >> 4) & (brightBackgrounds ? 0x0F : 0x07);
  FUZZ_CHECK(shown.attrs.blink == (!brightBackgrounds && (want.attribute & 0x80) != 0));
  bool bold = false;
  bool reverse = reversedGlyph;
  switch (mode) {
    case host::ColorMode::TrueColor:
      FUZZ_CHECK(IsRgb(shown.fg, host::VGA_PALETTE[foreground]));
      FUZZ_CHECK(IsRgb(shown.bg, host::VGA_PALETTE[background]));
      break;
    case host::ColorMode::Palette256:
      FUZZ_CHECK(IsIndexed(shown.fg, host::Nearest256(host::VGA_PALETTE[foreground])));
      FUZZ_CHECK(IsIndexed(shown.bg, host::Nearest256(host::VGA_PALETTE[background])));
      break;
    case host::ColorMode::Ansi16:
      FUZZ_CHECK(
          IsIndexed(shown.fg, (foreground < 8 ? 0 : 8) + platform::AnsiColourOfPc(foreground)));
      FUZZ_CHECK(
          IsIndexed(shown.bg, (background < 8 ? 0 : 8) + platform::AnsiColourOfPc(background)));
      break;
    case host::ColorMode::Ansi8:
      FUZZ_CHECK(IsIndexed(shown.fg, platform::AnsiColourOfPc(foreground & 7)));
      FUZZ_CHECK(IsIndexed(shown.bg, platform::AnsiColourOfPc(background)));
      bold = foreground >= 8;
      break;
    case host::ColorMode::Bbs:  // both checked by their own tests, with a terminal of their kind
    case host::ColorMode::Plain:
      break;
    case host::ColorMode::Monochrome:
      FUZZ_CHECK(VTERM_COLOR_IS_DEFAULT_FG(&shown.fg) && VTERM_COLOR_IS_DEFAULT_BG(&shown.bg));
      // Dark grey is dim or plain, never bold; a full block is lit unless it is black.
      bold = foreground > 8;
      reverse = reversedGlyph ? foreground != 0 : background != 0;
      break;
  }
  FUZZ_CHECK(shown.attrs.bold == bold && shown.attrs.reverse == reverse);
  FUZZ_CHECK(!shown.attrs.underline && !shown.attrs.italic && !shown.attrs.strike);
}

struct Frame {
  VideoBuffer video;
  CursorPosition cursor{1, 1};
  bool cursorVisible = false;
  host::TerminalSize size{};
};

// `mode` and `charset`: what `renderer` was made with.
void RenderAndCheck(host::ScreenRenderer& renderer, host::ColorMode mode, host::Charset charset,
                    const Looks& looks, Emulator& terminal, const Frame& frame) {
  const std::string bytes(
      renderer.Draw(frame.video, frame.cursor, frame.cursorVisible, frame.size));
  CheckBytes(bytes, false, charset);
  terminal.Write(bytes);
  // Nothing new: nothing to send.
  FUZZ_CHECK(renderer.Draw(frame.video, frame.cursor, frame.cursorVisible, frame.size).empty());
  if (frame.size.rows < ROWS || frame.size.columns < COLUMNS) return;  // the notice instead

  for (int row = 1; row <= ROWS; ++row) {
    for (int column = 1; column <= COLUMNS; ++column) {
      const platform::Cell& want = frame.video.At(row, column);
      const bool reversedGlyph = charset == host::Charset::Ascii && want.character == 0xDB;
      CheckCell(mode, looks, frame.video.BrightBackgrounds(), reversedGlyph, want,
                terminal.Cell(row, column));
    }
  }
  FUZZ_CHECK(terminal.CursorVisible() == frame.cursorVisible);
  if (frame.cursorVisible) {
    const CursorPosition want{std::clamp(frame.cursor.row, 1, ROWS),
                              std::clamp(frame.cursor.column, 1, COLUMNS)};
    FUZZ_CHECK(terminal.Cursor() == want);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  constexpr host::ColorMode MODES[] = {host::ColorMode::TrueColor, host::ColorMode::Palette256,
                                       host::ColorMode::Ansi16, host::ColorMode::Ansi8,
                                       host::ColorMode::Monochrome};
  const std::uint8_t first = in.Byte();
  const GlyphCharset& charset = CHARSETS[first / 5 % 4];
  const bool dim = first / 20 % 2 == 1;
  const host::ColorMode mode = MODES[first % 5];
  host::ScreenRenderer renderer(mode, charset.charset, charset.lines, {.dim = dim});
  const Looks looks = LooksOf(charset);
  Frame frame;
  platform::AnsiConsole console;
  CursorPosition consoleCursor{1, 1};
  Emulator terminal(frame.size.rows, frame.size.columns, charset.charset == host::Charset::Cp437);

  int operations = 0;
  while (!in.Empty() && ++operations < 4096) {
    switch (in.Byte() % 11) {
      case 0:
        RenderAndCheck(renderer, mode, charset.charset, looks, terminal, frame);
        break;
      case 1: {
        const int row = 1 + in.Byte() % ROWS;
        const int column = 1 + in.Byte() % COLUMNS;
        frame.video.At(row, column) = platform::Cell{in.Byte(), in.Byte()};
        break;
      }
      case 2: {
        int cell = (in.Byte() % ROWS) * COLUMNS + in.Byte() % COLUMNS;
        const int count = in.Byte();
        const platform::Cell value{in.Byte(), in.Byte()};
        for (int i = 0; i < count && cell < ROWS * COLUMNS; ++i, ++cell) {
          frame.video.At(1 + cell / COLUMNS, 1 + cell % COLUMNS) = value;
        }
        break;
      }
      case 3:
        frame.cursor.row = static_cast<std::int8_t>(in.Byte());
        frame.cursor.column = static_cast<std::int8_t>(in.Byte());
        break;
      case 4:
        frame.cursorVisible = !frame.cursorVisible;
        break;
      case 5: {
        // As the host does on SIGWINCH: the new size, and a repaint of everything.
        const int rows = 1 + in.Byte() % 40;
        const int columns = 1 + in.Byte() % 120;
        frame.size = host::TerminalSize{rows, columns};
        terminal.Resize(rows, columns);
        renderer.Invalidate();
        break;
      }
      case 6: {
        // Something else wrote on the terminal and left its colours set; the host repaints.
        // A terminal with a line-drawing set may be left in it, too.
        const std::string scribble = "\x1b[" + std::to_string(1 + in.Byte() % ROWS) + ";" +
                                     std::to_string(1 + in.Byte() % COLUMNS) +
                                     "Hscribble\x1b[1;4;7;31;42m" + charset.lines.enable +
                                     charset.lines.enter;
        terminal.Write(scribble);
        renderer.Invalidate();
        break;
      }
      case 7:
        frame.video.ScrollUp(in.Byte());
        break;
      case 8:
        frame.video.Fill(in.Byte());
        break;
      case 9: {
        std::size_t count = static_cast<std::size_t>(in.Byte()) << 8;
        count |= in.Byte();
        for (std::size_t i = 0; i < count && !in.Empty(); ++i) {
          const std::uint8_t byte = in.Byte();
          console.Write(std::span(&byte, 1), frame.video, consoleCursor);
        }
        break;
      }
      case 10:
        frame.video.SetBrightBackgrounds(!frame.video.BrightBackgrounds());
        break;
    }
  }
  RenderAndCheck(renderer, mode, charset.charset, looks, terminal, frame);
  CheckBytes(renderer.Finish(frame.video, frame.cursor), true, charset.charset);
  CheckBytes(renderer.HiddenScreenText(frame.video), true, charset.charset);
  return 0;
}
