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
  // Implementation state: parser, colour, saved position, wrap mode (see ansi_console.cpp).
  std::uint8_t attribute_ = DEFAULT_ATTRIBUTE;
  bool bold_ = false;
  bool blink_ = false;
  bool reverse_ = false;
  bool concealed_ = false;
  int foreground_ = 7;  // ANSI colour index 0-7
  int background_ = 0;
  bool wrap_ = true;
  CursorPosition saved_{};
  enum class State : std::uint8_t { Text, Escape, Csi } state_ = State::Text;
  static constexpr int MAX_PARAMETERS = 16;
  int parameters_[MAX_PARAMETERS] = {};
  int parameterCount_ = 0;
  bool parameterStarted_ = false;
  bool privateMarker_ = false;
  int sequenceLength_ = 0;
};

}  // namespace grivelholm::platform
