// The key queue on its own: the order of keys and Breaks, the moments marked among the bytes
// waiting unread, the hidden screen and its bell. Each read is fed as the host feeds it.
#include "platform/host/key_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace grivelholm::platform::host {
namespace {

constexpr std::uint64_t MS = 1'000'000;

KeyEvent Typed(char c) {
  return KeyEvent{KeyEvent::Kind::Key, Key{static_cast<std::uint8_t>(c), 0}};
}
const KeyEvent BREAK{KeyEvent::Kind::Break, {}};

// One read of the terminal as the host makes it: the events of `bytes` bytes (one byte each
// unless told), typed at the state the queue gives for them.
void Read(KeyQueue& queue, const std::vector<KeyEvent>& events, bool hiddenNow = false,
          std::uint64_t nowNs = 0, std::size_t bytes = SIZE_MAX) {
  const bool whileHidden = queue.TypedWhileHidden(hiddenNow);
  for (const KeyEvent& event : events) queue.Add(event, whileHidden, nowNs);
  queue.BytesRead(bytes == SIZE_MAX ? events.size() : bytes);
}

// What the program takes: the keys' characters, and "!" where a Break took effect.
std::string Drain(KeyQueue& queue) {
  std::string taken;
  auto breakSeen = [&] {
    if (queue.BreakRequested()) {
      taken += '!';
      queue.ClearBreakRequested();
    }
  };
  breakSeen();
  while (queue.KeyAtFront()) {
    taken += static_cast<char>(queue.TakeKey().character);
    breakSeen();
  }
  return taken;
}

TEST(KeyQueue, ABreakTakesEffectOnceTheKeysBeforeItAreTaken) {
  KeyQueue queue;
  Read(queue, {Typed('a'), Typed('b'), BREAK, Typed('c')});
  EXPECT_FALSE(queue.BreakRequested());
  EXPECT_TRUE(queue.KeyPressed());
  EXPECT_TRUE(queue.Interrupted());
  EXPECT_EQ(queue.TakeKey().character, 'a');
  EXPECT_FALSE(queue.BreakRequested());
  EXPECT_EQ(queue.TakeKey().character, 'b');
  EXPECT_TRUE(queue.BreakRequested());
  queue.ClearBreakRequested();
  EXPECT_EQ(Drain(queue), "c");
}

TEST(KeyQueue, BreaksWithNoKeyBetweenThemAreOne) {
  KeyQueue queue;
  Read(queue, {Typed('a'), BREAK, BREAK, BREAK, Typed('b'), BREAK});
  EXPECT_EQ(Drain(queue), "a!b!");
  Read(queue, {BREAK, BREAK});
  EXPECT_EQ(Drain(queue), "!");
}

TEST(KeyQueue, DiscardingTakesTheBreakAmongTheKeysWithThem) {
  KeyQueue queue;
  Read(queue, {Typed('a'), BREAK, Typed('b')});
  queue.Discard();
  EXPECT_FALSE(queue.KeyAtFront());
  EXPECT_FALSE(queue.BreakRequested());
}

// A Ctrl+C signal overtakes the bytes typed before it; its Break waits for them, and the
// reads stop at it, so that the keys of later bytes come after the Break.
TEST(KeyQueue, ASignalledBreakComesAfterTheBytesThatWaitedUnread) {
  KeyQueue queue;
  queue.BreakSignalled(3);
  EXPECT_TRUE(queue.KeyPressed());
  EXPECT_TRUE(queue.Interrupted());
  EXPECT_EQ(queue.ReadLimit(), 3u);
  Read(queue, {Typed('a'), Typed('b')});
  EXPECT_FALSE(queue.BreakRequested());
  EXPECT_EQ(queue.ReadLimit(), 1u);
  queue.BreakSignalled(5);  // one Break still waits for its bytes: this one is the same
  Read(queue, {Typed('c')});
  EXPECT_EQ(queue.ReadLimit(), MAX_TYPED_AHEAD - 4);  // three keys and the Break
  Read(queue, {Typed('d')});
  EXPECT_EQ(Drain(queue), "abc!d");
}

TEST(KeyQueue, ASignalledBreakWithNothingUnreadComesAtOnce) {
  KeyQueue queue;
  queue.BreakSignalled(0);
  EXPECT_EQ(Drain(queue), "!");
}

TEST(KeyQueue, ASignalledBreakComesWhenTheTerminalGoesBeforeItsBytes) {
  KeyQueue queue;
  queue.BreakSignalled(10);
  Read(queue, {Typed('a')});
  queue.TerminalGone();
  EXPECT_EQ(Drain(queue), "a!");
  EXPECT_EQ(queue.ReadLimit(), MAX_TYPED_AHEAD);
}

TEST(KeyQueue, AKeyOfManyBytesCountsAllOfThemTowardsTheBreak) {
  KeyQueue queue;
  queue.BreakSignalled(4);
  Read(queue, {Typed('x')}, false, 0, 3);  // an arrow key's ESC [ A
  EXPECT_FALSE(queue.BreakRequested());
  Read(queue, {Typed('y')});
  EXPECT_EQ(Drain(queue), "xy!");
}

// A hidden screen takes no keys: each burst of them rings one bell, and the flag that ends a
// pause stays down. A key after a Break is kept, for the menu that acts on the Break with it.
TEST(KeyQueue, KeysTypedWhileHiddenAreRefusedWithABellABurst) {
  KeyQueue queue;
  Read(queue, {Typed('a'), Typed('b')}, true, 0);
  EXPECT_FALSE(queue.KeyAtFront());
  EXPECT_FALSE(queue.KeyPressed());
  EXPECT_TRUE(queue.TakeBell());
  EXPECT_FALSE(queue.TakeBell());
  Read(queue, {Typed('c')}, true, BURST_GAP_NS - MS);
  EXPECT_FALSE(queue.TakeBell());
  Read(queue, {Typed('d')}, true, 2 * BURST_GAP_NS);
  EXPECT_TRUE(queue.TakeBell());
  Read(queue, {BREAK, Typed('e')}, true, 3 * BURST_GAP_NS);
  EXPECT_FALSE(queue.TakeBell());
  EXPECT_EQ(Drain(queue), "!e");
}

struct OtherEventCase {
  const char* name;
  KeyEvent event;
  bool hidden;
  bool pressed;
  bool bell;
  std::uint64_t arrivals;
};

class KeyQueueOtherEvents : public testing::TestWithParam<OtherEventCase> {};

TEST_P(KeyQueueOtherEvents, SetTheFlagsButQueueNothing) {
  const OtherEventCase& c = GetParam();
  KeyQueue queue;
  Read(queue, {c.event}, c.hidden);
  EXPECT_FALSE(queue.KeyAtFront());
  EXPECT_EQ(queue.KeyPressed(), c.pressed);
  EXPECT_EQ(queue.TakeBell(), c.bell);
  EXPECT_EQ(queue.Arrivals(), c.arrivals);
}

INSTANTIATE_TEST_SUITE_P(
    Events, KeyQueueOtherEvents,
    testing::Values(OtherEventCase{"KeyWithoutACode", KeyEvent{}, false, true, false, 1},
                    OtherEventCase{"KeyWithoutACodeWhileHidden", KeyEvent{}, true, false, true, 0},
                    OtherEventCase{"Unheld", KeyEvent{KeyEvent::Kind::Unheld, {}}, false, true,
                                   true, 1},
                    OtherEventCase{"UnheldWhileHidden", KeyEvent{KeyEvent::Kind::Unheld, {}}, true,
                                   true, true, 1}),
    [](const testing::TestParamInfo<OtherEventCase>& test) { return test.param.name; });

// Bytes waiting unread when the screen was hidden or shown again were typed before the
// change: they count as typed at the earlier state, up to the byte where it changed.
TEST(KeyQueue, BytesTypedBeforeTheScreenChangedCountAsTypedBefore) {
  KeyQueue queue;
  queue.ScreenHiddenChanged(false, 2);  // shown again, two bytes typed while hidden unread
  EXPECT_TRUE(queue.TypedWhileHidden(false));
  EXPECT_EQ(queue.ReadLimit(), 2u);
  Read(queue, {Typed('a'), Typed('b')});
  EXPECT_FALSE(queue.TypedWhileHidden(false));
  Read(queue, {Typed('c')});
  EXPECT_EQ(Drain(queue), "c");
}

TEST(KeyQueue, EachChangeOfTheScreenKeepsItsOwnBytes) {
  KeyQueue queue;
  queue.ScreenHiddenChanged(true, 1);   // hidden: one byte typed while shown
  queue.ScreenHiddenChanged(false, 3);  // shown again: two more typed while hidden
  queue.ScreenHiddenChanged(true, 3);   // hidden again with no byte since: nothing to mark
  queue.ScreenHiddenChanged(false, 4);  // shown: one more typed while hidden
  Read(queue, {Typed('a')}, false);
  EXPECT_EQ(queue.ReadLimit(), 2u);
  Read(queue, {Typed('b'), Typed('c')}, false);
  Read(queue, {Typed('d')}, false);
  Read(queue, {Typed('e')}, false);
  EXPECT_EQ(Drain(queue), "ae");
}

TEST(KeyQueue, TheBytesBeforeAMomentAreNoMoreThanThoseWaitingLater) {
  KeyQueue queue;
  queue.BreakSignalled(8);
  queue.ScreenHiddenChanged(true, 2);  // someone else read the terminal meanwhile
  EXPECT_EQ(queue.ReadLimit(), 2u);
  Read(queue, {Typed('a'), Typed('b')});
  EXPECT_EQ(Drain(queue), "ab!");
}

TEST(KeyQueue, TheRoomEndsAtTheKeysTypedAhead) {
  KeyQueue queue;
  std::vector<KeyEvent> paste(MAX_TYPED_AHEAD - 1, Typed('p'));
  Read(queue, paste);
  EXPECT_EQ(queue.Room(), 1u);
  EXPECT_EQ(queue.ReadLimit(), 1u);
  Read(queue, {Typed('q')});
  EXPECT_EQ(queue.Room(), 0u);
  EXPECT_EQ(queue.ReadLimit(), 0u);
  queue.TakeKey();
  EXPECT_EQ(queue.Room(), 1u);
}

TEST(KeyQueue, TheLastKeysTimeIsWhenItWasQueued) {
  KeyQueue queue;
  Read(queue, {Typed('a')}, false, 5 * MS);
  Read(queue, {KeyEvent{}}, false, 9 * MS);
  Read(queue, {Typed('b')}, true, 12 * MS);
  EXPECT_EQ(queue.LastKeyNs(), 5 * MS);
}

}  // namespace
}  // namespace grivelholm::platform::host
