// Processor identification.
#pragma once

#include <cstdint>

namespace grivelholm::probes {

// What the FLAGS tests observed. The 8086-family fields matter only when bits 12-15 stuck
// at 1 (flagsHighAfterZero == 0xF000).
struct CpuObservation {
  std::uint16_t flagsHighAfterZero = 0;  // FLAGS & 0xF000 after loading 0
  std::uint16_t flagsAfter7000 = 0;      // FLAGS & 0x7000 after loading 0x7000
  bool shiftCarry = false;               // carry after 0xF000 << 33 (8086 family)
  bool mulClearedZero = false;           // zero flag cleared by MUL (8086 family)
  bool alignmentCheckToggles = false;    // EFLAGS.AC could be flipped (80386 or later)
};

// The code of the observations: 0 NEC V20/V30, 1 8086/8088, 2 80186, 3 80286, 4 80386,
// 5 80486 and later.
std::int16_t ClassifyCpu(const CpuObservation& seen);

#if defined(__x86_64__)
// Runs the tests on this processor and tells what they saw; the flags are left as found.
// In user mode IOPL and IF cannot change, so only NT answers the load of 0x7000.
CpuObservation ObserveCpu();
#endif

// ClassifyCpu of what ObserveCpu sees; other processors count as the newest generation.
std::int16_t DetectCpuType();

}  // namespace grivelholm::probes
