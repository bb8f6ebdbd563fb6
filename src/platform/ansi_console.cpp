#include "platform/ansi_console.h"

#include <algorithm>

namespace grivelholm::platform {

namespace {

constexpr std::uint8_t ESCAPE = 0x1B;
constexpr std::uint8_t BELL = 0x07;
constexpr std::uint8_t BACKSPACE = 0x08;
constexpr std::uint8_t TAB = 0x09;
constexpr std::uint8_t LINE_FEED = 0x0A;
constexpr std::uint8_t CARRIAGE_RETURN = 0x0D;

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) to PC colours.
constexpr int PC_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int WRAP_MODE = 7;

bool IsDigit(std::uint8_t b) {
  return b >= '0' && b <= '9';
}
bool IsPrivateMarker(std::uint8_t b) {
  return b == '<' || b == '=' || b == '>' || b == '?';
}
bool IsIntermediate(std::uint8_t b) {
  return b >= 0x20 && b <= 0x2F;
}
bool IsFinal(std::uint8_t b) {
  return b >= 0x40 && b <= 0x7E;
}

void Clamp(CursorPosition& cursor) {
  cursor.row = std::clamp(cursor.row, 1, VideoBuffer::rows);
  cursor.column = std::clamp(cursor.column, 1, VideoBuffer::columns);
}

}  // namespace

void AnsiConsole::Put(std::uint8_t byte, VideoBuffer& video, CursorPosition& cursor) {
  // The cursor belongs to the machine, which may have put it anywhere.
  Clamp(cursor);
  switch (state_) {
    case State::Text:
      Text(byte, video, cursor);
      break;
    case State::Escape:
      // Only CSI sequences mean anything to the driver; any other escape pair is swallowed.
      if (byte == '[') {
        StartSequence();
      } else {
        state_ = State::Text;
      }
      break;
    case State::Csi:
      Sequence(byte, video, cursor);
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
    default:
      Draw(byte, video, cursor);
      break;
  }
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
  if (cursor.row < VideoBuffer::rows) {
    ++cursor.row;
  } else {
    video.ScrollUp(attribute_);
  }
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

void AnsiConsole::Sequence(std::uint8_t byte, VideoBuffer& video, CursorPosition& cursor) {
  const bool valid = IsDigit(byte) || byte == ';' || IsPrivateMarker(byte) ||
                     IsIntermediate(byte) || IsFinal(byte);
  if (!valid || ++sequenceLength_ > MAX_SEQUENCE_BYTES) {
    // A broken or runaway sequence is dropped, and the byte that broke it is output as if
    // no sequence had been open: a CR or LF inside art still ends its line, an ESC starts
    // the next sequence, and no text after the damage is lost.
    state_ = State::Text;
    Text(byte, video, cursor);
    return;
  }
  if (IsDigit(byte)) {
    anyParameter_ = true;
    if (parameterIndex_ < MAX_PARAMETERS) {
      int& value = parameters_[parameterIndex_];
      value = std::min(MAX_PARAMETER_VALUE, value * 10 + (byte - '0'));
    }
  } else if (byte == ';') {
    anyParameter_ = true;
    if (parameterIndex_ < MAX_PARAMETERS) ++parameterIndex_;
  } else if (IsPrivateMarker(byte)) {
    privateMarker_ = true;
  } else if (IsIntermediate(byte)) {
    intermediate_ = true;
  } else {
    state_ = State::Text;
    // Sequences with intermediates belong to other terminals' vocabularies.
    if (!intermediate_) Execute(byte, video, cursor);
  }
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
  const int count = std::max(1, ParameterCount());  // no parameter means 0
  for (int i = 0; i < count; ++i) {
    const int p = Parameter(i);
    if (p == 0) {
      bold_ = blink_ = reverse_ = concealed_ = false;
      foreground_ = 7;
      background_ = 0;
    } else if (p == 1) {
      bold_ = true;
    } else if (p == 5) {
      blink_ = true;
    } else if (p == 7) {
      reverse_ = true;
    } else if (p == 8) {
      concealed_ = true;
    } else if (p >= 30 && p <= 37) {
      foreground_ = p - 30;
    } else if (p >= 40 && p <= 47) {
      background_ = p - 40;
    }
  }
  UpdateAttribute();
}

void AnsiConsole::UpdateAttribute() {
  int front = PC_COLOUR[foreground_];
  int back = PC_COLOUR[background_];
  if (reverse_) std::swap(front, back);
  int bright = bold_ ? 0x08 : 0;
  if (concealed_) {
    // Concealed text must not show, so the bright bit goes too.
    front = back;
    bright = 0;
  }
  attribute_ = static_cast<std::uint8_t>(front | bright | (back << 4) | (blink_ ? 0x80 : 0));
}

}  // namespace grivelholm::platform
