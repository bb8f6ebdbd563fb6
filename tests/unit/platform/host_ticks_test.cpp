// The timer arithmetic: ticks from nanoseconds, and when each tick begins.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/host/timer_ticks.h"

namespace grivelholm::platform::host {
namespace {

constexpr std::uint64_t SECOND = 1'000'000'000;

struct TickCase {
  std::uint64_t ns;
  std::uint64_t ticks;
};

TEST(TicksAt, CountsWholeTicksOfTheTimer) {
  const TickCase CASES[] = {
      {0, 0},
      {54'925'000, 0},  // a tick is 54.9254 ms
      {54'926'000, 1},
      {SECOND, 18},  // 18.2065 ticks a second
      {10 * SECOND, 182},
      {3600 * SECOND, 65'543},       // 65543.3 ticks an hour
      {86'400 * SECOND, 1'573'040},  // a day is 1573040.4 ticks
      {400ull * 86'400 * SECOND, 629'216'015},
  };
  for (const TickCase& c : CASES) EXPECT_EQ(TicksAt(c.ns), c.ticks) << c.ns;
}

TEST(StartOfTick, IsTheFirstNanosecondOfEachTick) {
  for (std::uint64_t tick :
       {1ull, 2ull, 18ull, 19ull, 65'543ull, 1'573'040ull, 4'294'967'296ull, 100'000'000'000ull}) {
    std::uint64_t start = StartOfTick(tick);
    EXPECT_EQ(TicksAt(start), tick) << tick;
    EXPECT_EQ(TicksAt(start - 1), tick - 1) << tick;
  }
}

}  // namespace
}  // namespace grivelholm::platform::host
