// Keys typed into ReadLine on the scripted machine, one line after another, each answer taken
// with NextInputItem. An independent model of the echo says what the screen, the cursor and
// the answer must be; Break and a termination request must end the program, nothing else.
//
// Input: a header of four bytes (flags, start row, start column, attribute), the prompt
// (0 to 7 bytes, its length in the flags), then the keys:
//   0x00 s  an extended key with scan code s      0xE0 s  the same from the extra keys
//   0x03    Break                                 0x04    a termination request (SIGTERM)
//   other   an ordinary key with that character; 13 (Enter) ends a line
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "services/failure.h"
#include "services/screen_keyboard.h"
#include "support/scripted_machine.h"

namespace {

namespace platform = grivelholm::platform;
namespace services = grivelholm::services;
using grivelholm::testing::ScriptedMachine;
using grivelholm::testing::TempDir;

constexpr int ROWS = platform::VideoBuffer::rows;
constexpr int COLUMNS = platform::VideoBuffer::columns;
constexpr int SIGNAL_TERM = 15;

struct Event {
  enum class Kind : std::uint8_t { Key, Break, Terminate } kind = Kind::Key;
  platform::Key key;
};

// What the screen must look like, written from the rules for echo and erase rather than
// from the code under test.
class Model {
 public:
  Model(int row, int column, std::uint8_t attribute)
      : row_(row), column_(column), attribute_(attribute) {}

  void Write(std::uint8_t byte) {
    if (pendingWrap_) {
      Scroll();
      row_ = ROWS;
      column_ = 1;
      pendingWrap_ = false;
    }
    cells_[Index(row_, column_)] = platform::Cell{byte, attribute_};
    if (++column_ <= COLUMNS) return;
    if (row_ < ROWS) {
      ++row_;
      column_ = 1;
    } else {
      // Each echo is an output of its own, so the bottom-right cell does not scroll yet.
      column_ = COLUMNS;
      pendingWrap_ = true;
    }
  }

  void Key(platform::Key key) {
    const bool extended = key.character == 0 || key.character == 0xE0;
    if ((!extended && key.character == 8) || (extended && key.scanCode == 75)) {
      Erase();
    } else if (!extended && key.character == 27) {
      while (!line_.empty() && !AtHome()) Erase();
    } else if (line_.size() < services::MAX_LINE_LENGTH) {
      const std::uint8_t byte = extended ? 0 : key.character;
      line_.push_back(static_cast<char>(byte));
      Write(byte);
    }
  }

  void EndLine() {
    if (pendingWrap_) {
      Scroll();
      pendingWrap_ = false;
    }
    column_ = 1;
    if (row_ < ROWS) {
      ++row_;
    } else {
      Scroll();
    }
  }

  void StartLine() { line_.clear(); }
  const std::string& Line() const { return line_; }

  std::string Answer() const {
    const std::size_t start = line_.find_first_not_of(" \t\n");
    return start == std::string::npos ? std::string{} : line_.substr(start);
  }

  void Verify(const services::ScreenState& screen, const platform::VideoBuffer& video) const {
    FUZZ_CHECK(screen.row == row_ && screen.column == column_);
    FUZZ_CHECK(screen.pendingWrap == pendingWrap_);
    FUZZ_CHECK(screen.attribute == attribute_);
    for (int row = 1; row <= ROWS; ++row) {
      for (int column = 1; column <= COLUMNS; ++column) {
        FUZZ_CHECK(video.At(row, column) == cells_[Index(row, column)]);
      }
    }
  }

 private:
  static int Index(int row, int column) { return (row - 1) * COLUMNS + (column - 1); }
  bool AtHome() const { return row_ == 1 && column_ == 1 && !pendingWrap_; }

  void Erase() {
    if (line_.empty() || AtHome()) return;
    line_.pop_back();
    if (pendingWrap_) {
      pendingWrap_ = false;  // the last echo sits under the cursor in the bottom-right cell
    } else if (column_ > 1) {
      --column_;
    } else {
      column_ = COLUMNS;
      --row_;
    }
    cells_[Index(row_, column_)] = platform::Cell{' ', attribute_};
  }

  void Scroll() {
    for (int row = 1; row < ROWS; ++row) {
      for (int column = 1; column <= COLUMNS; ++column) {
        cells_[Index(row, column)] = cells_[Index(row + 1, column)];
      }
    }
    for (int column = 1; column <= COLUMNS; ++column) {
      cells_[Index(ROWS, column)] = platform::Cell{' ', attribute_};
    }
  }

  std::array<platform::Cell, ROWS * COLUMNS> cells_{};
  int row_;
  int column_;
  bool pendingWrap_ = false;
  std::uint8_t attribute_;
  std::string line_;
};

bool OnScreen(int row, int column) {
  return row >= 1 && row <= ROWS && column >= 1 && column <= COLUMNS;
}

// The keys of the input, cut into lines at Enter; a last line without Enter gets one.
std::vector<std::vector<Event>> Lines(const std::uint8_t* data, std::size_t size) {
  std::vector<std::vector<Event>> lines(1);
  for (std::size_t i = 0; i < size; ++i) {
    Event event;
    const std::uint8_t byte = data[i];
    if ((byte == 0x00 || byte == 0xE0) && i + 1 < size) {
      event.key = platform::Key{byte, data[++i]};
    } else if (byte == 0x03) {
      event.kind = Event::Kind::Break;
    } else if (byte == 0x04) {
      event.kind = Event::Kind::Terminate;
    } else {
      event.key = platform::Key{byte, 0};
    }
    lines.back().push_back(event);
    if (event.kind == Event::Kind::Key && event.key == platform::Key{13, 0}) lines.emplace_back();
  }
  if (lines.back().empty()) {
    lines.pop_back();
  } else {
    lines.back().push_back(Event{Event::Kind::Key, platform::Key{13, 0}});
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t HEADER = 4;
  if (size < HEADER) return -1;
  const bool keepLine = (data[0] & 1) != 0;
  const bool withQuestionMark = (data[0] & 2) != 0;
  const std::size_t promptLength = std::min<std::size_t>((data[0] >> 2) & 7, size - HEADER);
  const int startRow = 1 + data[1] % ROWS;
  const int startColumn = 1 + data[2] % COLUMNS;
  const std::uint8_t attribute = data[3];
  const services::Text prompt(reinterpret_cast<const char*>(data + HEADER), promptLength);

  static TempDir drive;  // no file is opened; the machine only needs a drive to stand on
  ScriptedMachine machine(drive.Path());
  machine.cursor = {startRow, startColumn};
  services::System sys(machine);
  services::StartScreenKeyboard(sys);
  sys.screen.attribute = attribute;
  Model model(startRow, startColumn, attribute);

  const std::size_t keysAt = HEADER + promptLength;
  // Each event comes one tick after the one before, so the keys arrive one at a time and
  // Break finds ReadLine waiting, as it would from a person typing.
  std::uint32_t tick = machine.ticks;
  for (const std::vector<Event>& line : Lines(data + keysAt, size - keysAt)) {
    std::optional<int> expectedEnd;
    for (const Event& event : line) {
      ++tick;
      switch (event.kind) {
        case Event::Kind::Key:
          machine.Press(event.key, tick);
          break;
        case Event::Kind::Break:
          machine.PressBreak(tick);
          break;
        case Event::Kind::Terminate:
          machine.RequestTermination(SIGNAL_TERM, tick);
          break;
      }
    }

    for (std::uint8_t byte : prompt) model.Write(byte);
    if (withQuestionMark) {
      model.Write('?');
      model.Write(' ');
    }
    model.StartLine();
    for (const Event& event : line) {
      if (event.kind == Event::Kind::Break) {
        expectedEnd = 0;
        break;
      }
      if (event.kind == Event::Kind::Terminate) {
        expectedEnd = 128 + SIGNAL_TERM;
        break;
      }
      if (event.key == platform::Key{13, 0}) break;
      model.Key(event.key);
    }

    try {
      services::ReadLine(sys, prompt, {.questionMark = withQuestionMark, .keepLine = keepLine});
    } catch (const services::ProgramEnd& end) {
      FUZZ_CHECK(expectedEnd.has_value() && end.status == *expectedEnd);
      model.Verify(sys.screen, machine.video);
      FUZZ_CHECK(machine.cursorVisible);
      return 0;
    }
    FUZZ_CHECK(!expectedEnd.has_value());
    FUZZ_CHECK(!machine.cursorVisible);
    FUZZ_CHECK(OnScreen(machine.cursor.row, machine.cursor.column));
    if (!keepLine) model.EndLine();
    model.Verify(sys.screen, machine.video);

    const services::Text answer = services::NextInputItem(sys);
    FUZZ_CHECK(answer.size() <= services::MAX_LINE_LENGTH);
    FUZZ_CHECK(answer == model.Answer());
    FUZZ_CHECK(services::NextInputItem(sys).empty());
  }
  return 0;
}
