// Redirected standard output: the console channel's bytes held until standard output takes
// them, handed over without ever blocking the program, and waited for as DOS character output
// waited for a slow device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/host/terminal_signals.h"

namespace grivelholm::platform::host {

// Bytes kept while standard output takes none; the console channel then waits for it.
inline constexpr std::size_t STDOUT_BUFFER_LIMIT = 64 * 1024;

class StdoutPump {
 public:
  explicit StdoutPump(int fd);

  // Holds bytes that standard output will still take.
  bool Waiting() const { return !broken_ && Pending() > 0; }
  // Hands standard output what it takes now, never waiting.
  void Send();
  // One wait for standard output or for anything else the program waits for; false when the
  // program has been asked to end and waits for no one.
  using WaitOnce = std::function<bool()>;
  // Takes `bytes` for standard output; while it holds STDOUT_BUFFER_LIMIT bytes it waits, as
  // for a key, until it holds fewer. Bytes it can't hold for an end that won't wait are dropped.
  void Put(std::span<const std::uint8_t> bytes, const WaitOnce& wait);
  // At the end: all of it, waiting (unless `wait` is false) until standard output has taken
  // it or a signal or Ctrl+C says not to wait. Ctrl+Z stops the program meanwhile.
  void Finish(bool wait, SignalWatch& signals);

 private:
  // What standard output has not taken yet, from sent_ on.
  std::size_t Pending() const { return buffer_.size() - sent_; }

  int fd_;
  std::size_t writeLimit_;
  bool broken_ = false;
  std::string buffer_;
  std::size_t sent_ = 0;
};

}  // namespace grivelholm::platform::host
