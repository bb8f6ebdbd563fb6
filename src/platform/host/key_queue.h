// The keyboard as the program sees it: the keys typed, in order, with a Break where Ctrl+C came
// between them, the key-pressed and break-requested flags, and the bell for a key that can't
// be taken. No I/O: the host reads the terminal and tells the queue what came, and when.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/host/scan_codes.h"
#include "platform/machine.h"

namespace grivelholm::platform::host {

// The BIOS buffer holds 15 keys; ours holds more, so that a paste is read in large pieces. The
// terminal is read only while there is room: the kernel holds back the rest, and no key is
// lost however much is pasted.
inline constexpr std::size_t MAX_TYPED_AHEAD = 4096;
// Keys that come less than this apart are one burst (a paste, a held key, a word typed).
inline constexpr std::uint64_t BURST_GAP_NS = 250'000'000;

class KeyQueue {
 public:
  // --- the program's side ---
  bool KeyAtFront() const { return !typed_.empty(); }
  // The key at the front; a Break behind it then takes effect. Only when KeyAtFront.
  Key TakeKey();
  // A Break among the discarded keys goes with them: on the PC it would have set the flag
  // before the services cleared it for the Break they act on.
  void Discard() { typed_.clear(); }
  bool KeyPressed() const { return keyPressed_; }
  void ClearKeyPressed() { keyPressed_ = false; }
  bool BreakRequested() const { return breakRequested_; }
  void ClearBreakRequested() { breakRequested_ = false; }
  // Ctrl+C came at some time: the program is on its way out.
  bool Interrupted() const { return interrupted_; }
  // Counts what arrives other than queued keys (a Break taking effect, a resize, a key the PC
  // has no code for), so that a poll can tell something came.
  std::uint64_t Arrivals() const { return arrivals_; }
  // When the last key was queued, in the host's nanoseconds.
  std::uint64_t LastKeyNs() const { return lastKeyNs_; }

  // --- the terminal's side ---
  // How many more bytes the terminal may be read for.
  std::size_t Room() const;
  // How many bytes the next read may take: no more than the room, and none past a moment
  // marked among the bytes waiting unread, so that one read holds the bytes of one moment.
  std::size_t ReadLimit() const;
  // Whether the bytes read next were typed while the screen was hidden, `hiddenNow` telling
  // whether it is hidden now.
  bool TypedWhileHidden(bool hiddenNow) const;
  // A key, Break, unheld character or key without a code (the other kinds are the host's),
  // decoded at `nowNs` from bytes typed while the screen was hidden or not. A screen the user
  // cannot see takes no keys and rings the bell instead.
  void Add(const KeyEvent& event, bool whileHidden, std::uint64_t nowNs);
  // `count` more bytes have been read: the moments they reach take effect.
  void BytesRead(std::size_t count);
  // The terminal has gone: no more bytes will come, and what waited for them comes now.
  void TerminalGone();
  // Ctrl+C arrived as a signal, out of band, past `unread` bytes the terminal sent before it
  // that wait unread in the kernel: its Break goes into the queue once they have been read.
  void BreakSignalled(std::size_t unread);
  // The screen was hidden (`hidden`) or shown again, `unread` bytes typed before waiting
  // unread: those count as typed at the earlier state.
  void ScreenHiddenChanged(bool hidden, std::size_t unread);
  // Something came that ends an idle poll and is not a key (a resize).
  void Arrived() { ++arrivals_; }
  // Whether the bell is due for a key refused; asking clears it.
  bool TakeBell();

 private:
  // A moment among the bytes waiting unread: it comes once `bytes` more have been read.
  struct Marker {
    enum class Kind : std::uint8_t {
      Break,   // a Ctrl+C signal
      Screen,  // the screen was hidden or shown; the bytes before were typed while `hidden`
    };
    Kind kind;
    std::size_t bytes;
    bool hidden = false;
  };
  void Mark(Marker marker);
  void PushBreak();
  void Refuse(std::uint64_t nowNs);
  bool BreakMarked() const;
  bool BreakOutstanding() const;

  // Keys, and a Break where one came between them; never a Break at the front: it takes
  // effect when the keys before it have been taken, as on the PC, where the program would
  // have taken them before the Break arrived.
  std::deque<KeyEvent> typed_;
  std::deque<Marker> markers_;  // in the order of the bytes
  bool keyPressed_ = false;
  bool breakRequested_ = false;
  bool interrupted_ = false;
  std::uint64_t arrivals_ = 0;
  std::uint64_t lastKeyNs_ = 0;
  // A key that can't be taken rings the bell, once for a burst of them: a paste into a hidden
  // screen must not ring thousands of bells.
  bool bellDue_ = false;
  bool refusedBefore_ = false;
  std::uint64_t lastRefusedNs_ = 0;
};

}  // namespace grivelholm::platform::host
