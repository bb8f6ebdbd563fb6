/*
 * Turns the process's soft limits and present use, both in bytes, into a count of 16-byte
 * paragraphs. ProcessMemoryAnswer gathers the figures and LargestParagraphs does the arithmetic on
 * them alone.
 */
#include "platform/host/memory_answer.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace grivelholm::platform::host {

std::uint16_t LargestParagraphs(std::uint64_t addressSpaceLimit, std::uint64_t addressSpaceUsed,
                                std::uint64_t dataLimit, std::uint64_t dataUsed) {
  std::uint64_t room = NO_MEMORY_LIMIT;
  if (addressSpaceLimit != NO_MEMORY_LIMIT) {
    // The values are unsigned: use above the limit would wrap to a huge room, so it counts as 0.
    room =
        std::min(room, addressSpaceLimit > addressSpaceUsed ? addressSpaceLimit - addressSpaceUsed
                                                            : std::uint64_t{0});
  }
  if (dataLimit != NO_MEMORY_LIMIT) {
    room = std::min(room, dataLimit > dataUsed ? dataLimit - dataUsed : std::uint64_t{0});
  }
  // Capped before narrowing: 1 MiB of room is 0x10000 paragraphs, which 16 bits would cut to 0.
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(0xFFFF, room / 16));
}

namespace {

std::uint64_t LimitOf(int resource) {
  rlimit limit{};
  // A limit that can't be read counts as not set.
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return NO_MEMORY_LIMIT;
  }
  return limit.rlim_cur;
}

}  // namespace

MemoryAnswer ProcessMemoryAnswer() {
  // /proc/self/statm: total size, resident, shared, text, library, data + stack, dirty; pages.
  std::uint64_t sizePages = 0, resident = 0, shared = 0, text = 0, library = 0, dataPages = 0;
  std::ifstream statm("/proc/self/statm");
  statm >> sizePages >> resident >> shared >> text >> library >> dataPages;
  // If the figures can't be read, use counts as 0 and the whole limit as room.
  if (!statm) sizePages = dataPages = 0;
  auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  return MemoryAnswer{LargestParagraphs(LimitOf(RLIMIT_AS), sizePages * page, LimitOf(RLIMIT_DATA),
                                        dataPages * page),
                      HOST_NEEDED_PARAGRAPHS};
}

}  // namespace grivelholm::platform::host
