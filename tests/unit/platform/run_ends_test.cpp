// The run's own ends: its time left, and the wait for a key after the last one.
#include "platform/host/run_ends.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/exit_status.h"

namespace grivelholm::platform::host {
namespace {

// Checks when a run ends and with what status and message. For each row of a table NextEndNs must
// give the moment of the next end, then EndAt must report status 0 one nanosecond earlier and the
// row's status and reason at the moment itself. Moments are nanoseconds counted from zero, while
// the limits are in seconds.
constexpr std::uint64_t SECOND = 1'000'000'000;

struct EndCase {
  const char* name;
  // The time left in seconds, nullopt for no limit, then the idle limit in seconds, 0 for none.
  RunEnds ends;
  std::uint64_t lastKeyNs;
  std::uint64_t nextEndNs;
  // At the next end (or, with none, a day after the last key): the status and its reason.
  int status;
  const char* reason;
};

TEST(RunEnds, EndWhenTheTimeIsUpOrNoKeyCameForTheIdleLimit) {
  // A limit of whole minutes is told in minutes, 600 as 10, and others in seconds, as 90.
  const char* IDLE_10_MINUTES =
      "No key was pressed for 10 minutes: the program ends, keeping the answers typed.";
  const char* TIME_UP =
      "Your time on the board is up: the program ends, keeping the answers typed.";
  // The idle limit runs from the last key, so 600 after a key at 5 ends at 605; the time left runs
  // from zero and no key moves it. The earlier end wins, and a tie goes to the time left.
  const EndCase CASES[] = {
      {"no limits", {std::nullopt, 0}, 5 * SECOND, UINT64_MAX, 0, ""},
      {"an idle limit of 0 is none", {std::nullopt, 0}, 0, UINT64_MAX, 0, ""},
      {"time left, no idle limit",
       {1800, 0},
       5 * SECOND,
       1800 * SECOND,
       DOOR_TIME_LEFT_STATUS,
       TIME_UP},
      {"idle after the last key",
       {std::nullopt, 600},
       5 * SECOND,
       605 * SECOND,
       DOOR_IDLE_STATUS,
       IDLE_10_MINUTES},
      {"idle sooner than the time left",
       {1800, 600},
       5 * SECOND,
       605 * SECOND,
       DOOR_IDLE_STATUS,
       IDLE_10_MINUTES},
      {"time left sooner than idle",
       {300, 600},
       5 * SECOND,
       300 * SECOND,
       DOOR_TIME_LEFT_STATUS,
       TIME_UP},
      {"both at once: the time left",
       {605, 600},
       5 * SECOND,
       605 * SECOND,
       DOOR_TIME_LEFT_STATUS,
       TIME_UP},
      {"no time left", {0, 600}, 0, 0, DOOR_TIME_LEFT_STATUS, TIME_UP},
      {"less than none", {-60, 600}, 0, 0, DOOR_TIME_LEFT_STATUS, TIME_UP},
      {"one minute",
       {std::nullopt, 60},
       0,
       60 * SECOND,
       DOOR_IDLE_STATUS,
       "No key was pressed for 1 minute: the program ends, keeping the answers typed."},
      {"seconds",
       {std::nullopt, 90},
       0,
       90 * SECOND,
       DOOR_IDLE_STATUS,
       "No key was pressed for 90 seconds: the program ends, keeping the answers typed."},
      {"one second",
       {std::nullopt, 1},
       0,
       SECOND,
       DOOR_IDLE_STATUS,
       "No key was pressed for 1 second: the program ends, keeping the answers typed."},
  };
  for (const EndCase& c : CASES) {
    EXPECT_EQ(NextEndNs(c.ends, c.lastKeyNs), c.nextEndNs) << c.name;
    const std::uint64_t end =
        c.nextEndNs != UINT64_MAX ? c.nextEndNs : c.lastKeyNs + 86'400 * SECOND;
    // An end at 0 has no moment before it: end - 1 would wrap round to UINT64_MAX.
    if (end > 0) {
      EXPECT_EQ(EndAt(c.ends, c.lastKeyNs, end - 1).status, 0) << c.name;
    }
    const Machine::TimeUp up = EndAt(c.ends, c.lastKeyNs, end);
    EXPECT_EQ(up.status, c.status) << c.name;
    EXPECT_EQ(up.reason, c.reason) << c.name;
  }
}

TEST(RunEnds, LimitsTooLargeToCountNeverEndTheRun) {
  const std::int64_t huge = INT64_MAX;
  const std::uint64_t now = 3600 * SECOND;
  // INT64_MAX seconds don't fit in 64 bits as nanoseconds, and a product that wrapped could put
  // the end close to now. The bound of 100 years, about 3.15e18 nanoseconds, still fits.
  for (const RunEnds& ends : {RunEnds{huge, 0}, RunEnds{std::nullopt, huge}, RunEnds{huge, huge}}) {
    EXPECT_GT(NextEndNs(ends, now), now + 100ull * 365 * 86'400 * SECOND);
    EXPECT_EQ(EndAt(ends, now, now).status, 0);
  }
}

}  // namespace
}  // namespace grivelholm::platform::host
