// The start-up memory answer from the process's limits.
#include <gtest/gtest.h>

#include "platform/host/memory_answer.h"

namespace grivelholm::platform::host {
namespace {

// One limit scenario: limits and usage are in bytes, the expected answer in 16-byte paragraphs.
struct MemoryCase {
  const char* name;
  std::uint64_t addressSpaceLimit, addressSpaceUsed, dataLimit, dataUsed;
  // Sixteen bits hold at most 0xFFFF, so room of 1 MiB or more (0x10000 paragraphs) is expected as
  // 0xFFFF.
  std::uint16_t paragraphs;
};

TEST(LargestParagraphs, IsTheRoomTheTighterLimitLeaves) {
  constexpr std::uint64_t KIB = 1024, MIB = 1024 * KIB, GIB = 1024 * MIB;
  // The smaller remaining room decides, rounded down: in "data tighter" 1 MiB of address space is
  // left but only 8 KiB of data, and 8192 / 16 = 0x200. Usage at or past a limit must give 0, not
  // wrap around.
  const MemoryCase CASES[] = {
      {"unlimited", NO_MEMORY_LIMIT, 900 * MIB, NO_MEMORY_LIMIT, 300 * MIB, 0xFFFF},
      {"address space", 2 * MIB, 1536 * KIB, NO_MEMORY_LIMIT, 0, 0x8000},
      {"data", NO_MEMORY_LIMIT, 0, 100 * KIB, 36 * KIB, 0x1000},
      {"address space tighter", 4 * MIB, 4080 * KIB, 2 * MIB, 1984 * KIB, 0x400},
      {"data tighter", 4 * MIB, 3 * MIB, 2 * MIB, 2040 * KIB, 0x200},
      {"large room is capped", 8 * GIB, 1 * GIB, NO_MEMORY_LIMIT, 0, 0xFFFF},
      {"limit reached", 10 * MIB, 10 * MIB, NO_MEMORY_LIMIT, 0, 0},
      {"limit passed", NO_MEMORY_LIMIT, 0, 1 * MIB, 2 * MIB, 0},
      {"less than a paragraph", 1 * MIB + 15, 1 * MIB, NO_MEMORY_LIMIT, 0, 0},
      {"just one paragraph", 1 * MIB + 31, 1 * MIB, NO_MEMORY_LIMIT, 0, 1},
  };
  for (const MemoryCase& c : CASES) {
    EXPECT_EQ(LargestParagraphs(c.addressSpaceLimit, c.addressSpaceUsed, c.dataLimit, c.dataUsed),
              c.paragraphs)
        << c.name;
  }
}

TEST(LargestParagraphs, ATinyLimitIsBelowWhatTheProgramNeeds) {
  // 32 KiB is 0x800 paragraphs and 64 KiB is 0x1000, so HOST_NEEDED_PARAGRAPHS must stay within
  // 0x801 to 0x1000 for both checks to hold.
  EXPECT_LT(LargestParagraphs(NO_MEMORY_LIMIT, 0, 32 * 1024, 0), HOST_NEEDED_PARAGRAPHS);
  EXPECT_GE(LargestParagraphs(NO_MEMORY_LIMIT, 0, 64 * 1024, 0), HOST_NEEDED_PARAGRAPHS);
}

}  // namespace
}  // namespace grivelholm::platform::host
