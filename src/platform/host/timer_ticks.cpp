#include "platform/host/timer_ticks.h"

#include "platform/host/monotonic_clock.h"

namespace grivelholm::platform::host {

namespace {

constexpr std::uint64_t PIT_HZ = 1'193'180;  // the timer's input clock, 65536 counts per tick
constexpr std::uint64_t PIT_DIVISOR = 65'536;

}  // namespace

std::uint64_t TicksAt(std::uint64_t ns) {
  // Splitting off the whole seconds keeps the products within 64 bits.
  std::uint64_t seconds = ns / NANOSECONDS;
  std::uint64_t rest = ns % NANOSECONDS;
  return (seconds * PIT_HZ + rest * PIT_HZ / NANOSECONDS) / PIT_DIVISOR;
}

std::uint64_t StartOfTick(std::uint64_t tick) {
  __extension__ using Wide = unsigned __int128;
  Wide scaled = static_cast<Wide>(tick) * PIT_DIVISOR * NANOSECONDS;
  return static_cast<std::uint64_t>((scaled + PIT_HZ - 1) / PIT_HZ);
}

}  // namespace grivelholm::platform::host
