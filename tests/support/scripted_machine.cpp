/*
 * Plays a script of keys, Breaks and termination requests to a program under test, on a clock that
 * moves only when the program waits. Schedule files each event in pending_ by tick, and Deliver
 * moves those now due into the key queue and the flags the program polls. KeyWaiting jumps the
 * clock to the next event, while WaitForTick moves it one tick at a time. A wait that the script
 * cannot end throws ScriptExhausted instead of hanging the test.
 */
#include "support/scripted_machine.h"

#include <algorithm>
#include <utility>

namespace grivelholm::testing {

ScriptedMachine::ScriptedMachine(const std::string& driveRoot) : files(driveRoot, driveRoot) {}

ScriptedMachine::ScriptedMachine(platform::host::DosFiles drive) : files(std::move(drive)) {}

void ScriptedMachine::Schedule(Event event) {
  if (event.tick == NOW) event.tick = ticks;
  // upper_bound places an event after those with the same tick, so "ab" typed at one tick arrives
  // as a, then b.
  auto at = std::upper_bound(pending_.begin(), pending_.end(), event.tick,
                             [](std::uint32_t tick, const Event& e) { return tick < e.tick; });
  pending_.insert(at, event);
  Deliver();
}

void ScriptedMachine::Type(const std::string& characters, std::uint32_t atTick) {
  for (char c : characters) {
    Press(platform::Key{static_cast<std::uint8_t>(c), 0}, atTick);
  }
}

void ScriptedMachine::Press(platform::Key key, std::uint32_t atTick) {
  Schedule(Event{atTick, Event::Kind::Key, key, 0});
}

void ScriptedMachine::PressExtended(std::uint8_t scanCode, std::uint32_t atTick) {
  Press(platform::Key{0, scanCode}, atTick);
}

void ScriptedMachine::TypeKeys(const std::string& keys, std::uint32_t atTick) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The 0 and the byte after it make one key, so the index skips both. A 0 at the very end has
    // no scan code and goes out as a plain key.
    if (keys[i] == '\0' && i + 1 < keys.size()) {
      PressExtended(static_cast<std::uint8_t>(keys[++i]), atTick);
    } else {
      Press(platform::Key{static_cast<std::uint8_t>(keys[i]), 0}, atTick);
    }
  }
}

void ScriptedMachine::PressBreak(std::uint32_t atTick) {
  Schedule(Event{atTick, Event::Kind::Break, {}, 0});
}

void ScriptedMachine::RequestTermination(int signalNumber, std::uint32_t atTick) {
  Schedule(Event{atTick, Event::Kind::Terminate, {}, signalNumber});
}

void ScriptedMachine::Deliver() {
  while (!pending_.empty() && pending_.front().tick <= ticks) {
    Event event = pending_.front();
    pending_.pop_front();
    switch (event.kind) {
      case Event::Kind::Key:
        queue_.push_back(event.key);
        keyPressed_ = true;
        break;
      case Event::Kind::Break:
        breakRequested_ = true;
        // Break queues no key but raises the pressed flag, so it also ends a Delay.
        keyPressed_ = true;
        break;
      case Event::Kind::Terminate:
        termination_ = event.signalNumber;
        break;
    }
  }
}

bool ScriptedMachine::AdvanceToNextEvent() {
  if (pending_.empty()) return false;
  // The maximum keeps the clock from running backwards if the event is already overdue.
  ticks = std::max(ticks, pending_.front().tick);
  Deliver();
  return true;
}

bool ScriptedMachine::KeyWaiting() {
  Deliver();
  if (!queue_.empty()) return true;
  // An idle poll: the host would sleep until input arrives.
  ++waits;
  if (!AdvanceToNextEvent()) throw ScriptExhausted{};
  // False when the event was a Break or a termination request, which gives the caller a chance to
  // check for those.
  return !queue_.empty();
}

platform::Key ScriptedMachine::TakeKey() {
  if (queue_.empty()) throw ScriptExhausted{};
  platform::Key key = queue_.front();
  queue_.pop_front();
  if (onTakeKey) onTakeKey();
  return key;
}

void ScriptedMachine::WaitForTick(std::uint32_t since) {
  ++waits;
  // The count is shared with the idle polls and stops a wait without a time limit that no key ever
  // ends.
  if (waits > 10'000'000) throw ScriptExhausted{};
  if (ticks == since) ++ticks;
  Deliver();
}

void ScriptedMachine::CharactersOut(std::span<const std::uint8_t> bytes) {
  // Recorded whether or not the ANSI driver is there to draw the bytes.
  consoleBytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (ansiDriverInstalled) console.Write(bytes, video, cursor);
}

void ScriptedMachine::ScreenFileOut(std::span<const std::uint8_t> file) {
  consoleBytes.append(reinterpret_cast<const char*>(file.data()), file.size());
  if (ansiDriverInstalled) console.WriteFile(file, video, cursor);
}

void ScriptedMachine::CharacterOut(std::uint8_t byte) {
  CharactersOut(std::span(&byte, 1));
}

platform::DosTime ScriptedMachine::Time() {
  // 65536 / 1193180 seconds per tick, in hundredths.
  std::uint64_t elapsed = static_cast<std::uint64_t>(ticks - 1000) * 6553600 / 1193180;
  // 18 ticks after tick 1000, elapsed is 98 hundredths, so the time is 10:00:00.98. The remainder
  // wraps at midnight; the date does not advance with it.
  std::uint64_t now = (startHundredths + elapsed) % 8640000;
  return platform::DosTime{static_cast<int>(now / 360000), static_cast<int>(now / 6000 % 60),
                           static_cast<int>(now / 100 % 60), static_cast<int>(now % 100)};
}

std::string ScriptedMachine::Row(int row) const {
  std::string text;
  for (int column = 1; column <= platform::VideoBuffer::columns; ++column) {
    text.push_back(static_cast<char>(video.At(row, column).character));
  }
  return text;
}

}  // namespace grivelholm::testing
