// The ANSI console driver: interprets the bytes written to the console device and draws
// them into the video buffer at the system cursor, as the DOS console driver did.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace grivelholm::platform {

class AnsiConsole {
 public:
  // Interprets one byte. `cursor` is the system cursor; the driver moves it as it draws.
  void Put(std::uint8_t byte, VideoBuffer& video, CursorPosition& cursor);

  std::uint8_t Attribute() const { return attribute_; }

 private:
  enum class State : std::uint8_t { Text, Escape, Csi };
  // Bounds that keep any input, however broken, from growing the parser's state.
  static constexpr int MAX_PARAMETERS = 16;
  static constexpr int MAX_PARAMETER_VALUE = 9999;
  static constexpr int MAX_SEQUENCE_BYTES = 64;

  void Text(std::uint8_t byte, VideoBuffer& video, CursorPosition& cursor);
  void Draw(std::uint8_t byte, VideoBuffer& video, CursorPosition& cursor);
  void LineFeed(VideoBuffer& video, CursorPosition& cursor);
  void StartSequence();
  void Sequence(std::uint8_t byte, VideoBuffer& video, CursorPosition& cursor);
  void Execute(std::uint8_t finalByte, VideoBuffer& video, CursorPosition& cursor);
  void SelectGraphicRendition();
  void UpdateAttribute();
  int Parameter(int index) const;
  int ParameterCount() const;

  std::uint8_t attribute_ = DEFAULT_ATTRIBUTE;
  bool bold_ = false;
  bool blink_ = false;
  bool reverse_ = false;
  bool concealed_ = false;
  int foreground_ = 7;  // ANSI colour index 0-7
  int background_ = 0;
  bool wrap_ = true;
  CursorPosition saved_{};

  State state_ = State::Text;
  int parameters_[MAX_PARAMETERS] = {};
  int parameterIndex_ = 0;  // may pass MAX_PARAMETERS; the surplus is not stored
  bool anyParameter_ = false;
  bool privateMarker_ = false;
  bool intermediate_ = false;
  int sequenceLength_ = 0;
};

}  // namespace grivelholm::platform
