// The controlling terminal as the program holds it: our modes on it (raw, eight bits, the
// cursor keys transmitting), and the ways it is handed back: at a stop, at the end, at a
// fault, and when it hangs up.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/host/terminal_description.h"
#include "platform/host/terminal_size.h"
#include "platform/host/terminal_signals.h"

namespace grivelholm::platform::host {

class TerminalSession {
 public:
  // Opens the controlling terminal (/dev/tty). Throws NoTerminal.
  TerminalSession();
  // Closes the terminal; the modes are put back before, by RestoreModes.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Saves the terminal's modes and puts the terminal into ours: raw, eight-bit characters
  // with bit 7 kept, output taken as it is, and the cursor keys transmitting as `terminal`
  // describes (never the keypad's application mode). Throws NoTerminal when it can't be used.
  void Start(const TerminalDescription& terminal);

  int Fd() const { return tty_; }
  // The window's size; the unknown size when the terminal won't say.
  TerminalSize Size() const;
  // The bytes the terminal holds unread.
  int BytesWaiting() const;

  // One wait while the terminal takes no more: it returns once the terminal may have room
  // or anything else the program waits for has come (a key, a signal, a door's end), and
  // says false when the program is on its way out and waits for no one.
  using WaitForRoom = std::function<bool()>;
  // All of `bytes`, waiting with `wait` while the terminal takes no more; nothing once it has
  // hung up. A write made while another waits (a bell rung meanwhile) follows it whole.
  // Once the program is on its way out, the terminal has END_GRACE_MS in all to take what
  // is still to go; what it has not taken by then, and anything written later, is dropped.
  // Without `wait` (before the program has begun) the write has END_GRACE_MS of its own.
  void Write(std::string_view bytes, const WaitForRoom& wait);
  static constexpr int END_GRACE_MS = 250;
  // A write is waiting for the terminal to take its bytes.
  bool Writing() const { return writing_; }
  // Bytes written now still reach the terminal: it has not hung up, and no end has given up
  // on it.
  bool TakingBytes() const { return !hungUp_ && !ending_; }
  // The terminal has gone: nothing is written to it or read from it any more.
  void HangUp();
  bool HungUp() const { return hungUp_; }

  // Where a fault, which can't run the destructors, finds the modes and what to write.
  void RememberForFaults(const std::string& lineDrawingOff, const std::string& rendererModes);
  // The user's again: `lastBytes` (what leaves the screen readable), the keypad as it was.
  void HandBack(std::string_view lastBytes, const WaitForRoom& wait);
  // The modes as they were before Start, unless the terminal has gone.
  void RestoreModes();
  // Ctrl+Z: hands the terminal back, stops, then takes it again with our modes.
  // `wholeGroup`: the process group stops, as for the terminal's suspend key.
  void Stop(std::string_view lastBytes, SignalWatch& signals, const WaitForRoom& wait,
            bool wholeGroup = false);

 private:
  // Writes `bytes` until they are all gone, the terminal hangs up or the end's grace is over.
  void Send(std::string_view bytes, const WaitForRoom& wait);
  // One wait for room; false once the bytes still to go are to be dropped.
  bool AwaitRoom(const WaitForRoom& wait, std::uint64_t& ownDeadlineMs);

  int tty_;
  bool modesSaved_ = false;
  termios savedModes_{};
  std::string keypadTransmit_;  // smkx, less the keypad's application mode
  std::string keypadLocal_;     // rmkx, less the keypad's numeric mode
  bool hungUp_ = false;
  bool writing_ = false;
  std::string heldBack_;          // written while another write waited; goes next
  bool ending_ = false;           // the program is on its way out: the grace runs
  std::uint64_t graceEndMs_ = 0;  // on the monotonic clock
  bool dropping_ = false;         // the grace is over: nothing more goes to the terminal
};

}  // namespace grivelholm::platform::host
