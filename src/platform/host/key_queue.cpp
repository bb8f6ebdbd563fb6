#include "platform/host/key_queue.h"

#include <algorithm>
#include <cstdint>

namespace grivelholm::platform::host {

Key KeyQueue::TakeKey() {
  Key key = typed_.front().key;
  typed_.pop_front();
  if (!typed_.empty() && typed_.front().kind == KeyEvent::Kind::Break) {
    typed_.pop_front();
    breakRequested_ = true;
    ++arrivals_;
  }
  return key;
}

std::size_t KeyQueue::Room() const {
  return typed_.size() < MAX_TYPED_AHEAD ? MAX_TYPED_AHEAD - typed_.size() : 0;
}

std::size_t KeyQueue::ReadLimit() const {
  return markers_.empty() ? Room() : std::min(Room(), markers_.front().bytes);
}

bool KeyQueue::TypedWhileHidden(bool hiddenNow) const {
  for (const Marker& marker : markers_) {
    if (marker.kind == Marker::Kind::Screen) return marker.hidden;
  }
  return hiddenNow;
}

void KeyQueue::Add(const KeyEvent& event, bool whileHidden, std::uint64_t nowNs) {
  switch (event.kind) {
    case KeyEvent::Kind::Key:
      // Only a key after a Break is kept, since at a menu that only polls the Break acts with
      // the next key, which it discards.
      if (whileHidden && !BreakOutstanding()) {
        Refuse(nowNs);
        break;
      }
      // The room bounds the bytes read, and bytes make no more keys than there are of them,
      // so the queue stays bounded without dropping any.
      typed_.push_back(event);
      keyPressed_ = true;
      lastKeyNs_ = nowNs;
      break;
    case KeyEvent::Kind::Break:
      PushBreak();
      break;
    case KeyEvent::Kind::Unheld:
      Refuse(nowNs);
      keyPressed_ = true;
      ++arrivals_;
      break;
    case KeyEvent::Kind::None:
      if (whileHidden) {
        Refuse(nowNs);
        break;
      }
      keyPressed_ = true;  // a key the PC has no code for was still pressed
      ++arrivals_;
      break;
    case KeyEvent::Kind::Resize:
    case KeyEvent::Kind::Suspend:
      break;  // the host's: they act on the terminal
  }
}

void KeyQueue::BytesRead(std::size_t count) {
  for (Marker& marker : markers_) marker.bytes -= std::min(marker.bytes, count);
  while (!markers_.empty() && markers_.front().bytes == 0) {
    if (markers_.front().kind == Marker::Kind::Break) PushBreak();
    markers_.pop_front();
  }
}

void KeyQueue::TerminalGone() {
  for (const Marker& marker : markers_) {
    if (marker.kind == Marker::Kind::Break) PushBreak();
  }
  markers_.clear();
}

void KeyQueue::BreakSignalled(std::size_t unread) {
  keyPressed_ = true;
  interrupted_ = true;
  if (BreakMarked()) return;  // with no key read between them, two Breaks are one
  if (unread > 0) {
    Mark(Marker{Marker::Kind::Break, unread});
  } else {
    PushBreak();
  }
}

void KeyQueue::ScreenHiddenChanged(bool hidden, std::size_t unread) {
  if (unread > 0) Mark(Marker{Marker::Kind::Screen, unread, !hidden});
}

bool KeyQueue::TakeBell() {
  const bool due = bellDue_;
  bellDue_ = false;
  return due;
}

void KeyQueue::Mark(Marker marker) {
  // The bytes before an earlier moment are among those waiting now; fewer wait when someone
  // else read the terminal meanwhile (a shell while the program was stopped).
  for (Marker& earlier : markers_) earlier.bytes = std::min(earlier.bytes, marker.bytes);
  // A change of the screen with no byte since the last one covers no key: bounded markers.
  if (marker.kind == Marker::Kind::Screen && !markers_.empty() &&
      markers_.back().kind == Marker::Kind::Screen && markers_.back().bytes == marker.bytes) {
    return;
  }
  markers_.push_back(marker);
}

void KeyQueue::PushBreak() {
  interrupted_ = true;
  keyPressed_ = true;
  if (typed_.empty()) {
    breakRequested_ = true;
    ++arrivals_;
  } else if (typed_.back().kind != KeyEvent::Kind::Break) {
    // Breaks with no key between them are one; so the queue stays bounded.
    typed_.push_back(KeyEvent{KeyEvent::Kind::Break, {}});
  }
}

void KeyQueue::Refuse(std::uint64_t nowNs) {
  if (!refusedBefore_ || nowNs - lastRefusedNs_ >= BURST_GAP_NS) bellDue_ = true;
  refusedBefore_ = true;
  lastRefusedNs_ = nowNs;
}

bool KeyQueue::BreakMarked() const {
  return std::any_of(markers_.begin(), markers_.end(),
                     [](const Marker& marker) { return marker.kind == Marker::Kind::Break; });
}

bool KeyQueue::BreakOutstanding() const {
  return breakRequested_ || BreakMarked() ||
         (!typed_.empty() && typed_.back().kind == KeyEvent::Kind::Break);
}

}  // namespace grivelholm::platform::host
