#include "probes/cpu_type.h"

namespace grivelholm::probes {

namespace {

constexpr std::uint16_t FAMILY_8086_BITS = 0xF000;  // bits 12-15 stuck at 1 on the 8086 family
constexpr std::int16_t CODE_NEC_V20 = 0;
constexpr std::int16_t CODE_8088 = 1;
constexpr std::int16_t CODE_80186 = 2;
constexpr std::int16_t CODE_80286 = 3;
constexpr std::int16_t CODE_80386 = 4;
constexpr std::int16_t CODE_80486 = 5;

#if defined(__x86_64__)

// Runs the FLAGS tests in the order of the processor generations and records what was seen.
//
// User mode cannot clear the interrupt flag (with IOPL below the privilege level, POPF leaves
// IF alone), so the probe runs with interrupts on; nothing it does depends on IF. The IOPL
// bits cannot change either, which is why bits 12-14 are tested together: NT still moves.
//
// While AC may be set, Linux checks alignment in user mode, so between the flip and the
// restore only aligned pushes and pops of the stack touch memory.
CpuObservation ObserveFlags() {
  CpuObservation seen;
  std::uint64_t zeroRead = 0;
  std::uint64_t sevenRead = 0;
  std::uint64_t acFound = 0;
  std::uint64_t acAfterFlip = 0;
  std::uint64_t savedSp = 0;
  asm volatile(
      // Pushes below would overwrite the red zone, where the compiler may keep data.
      "sub $128, %%rsp\n\t"
      "pushfw\n\t"  // the flags word as found, popped at the end
      "pushw $0\n\t"
      "popfw\n\t"
      "pushfw\n\t"
      "popw %w[zero]\n\t"
      "movzwl %w[zero], %k[zero]\n\t"
      "xor %k[seven], %k[seven]\n\t"
      "xor %k[acFound], %k[acFound]\n\t"
      "xor %k[acAfter], %k[acAfter]\n\t"
      "mov %k[zero], %k[sp]\n\t"
      "and $0xF000, %k[sp]\n\t"
      "cmp $0xF000, %k[sp]\n\t"
      "je 1f\n\t"
      "pushw $0x7000\n\t"
      "popfw\n\t"
      "pushfw\n\t"
      "popw %w[seven]\n\t"
      "movzwl %w[seven], %k[seven]\n\t"
      "test $0x7000, %k[seven]\n\t"
      "jz 1f\n\t"
      // 80386 or later: flip AC with the stack aligned for quadword pushes.
      "mov %%rsp, %[sp]\n\t"
      "and $-16, %%rsp\n\t"
      "pushfq\n\t"
      "popq %[acAfter]\n\t"
      "mov %[acAfter], %[acFound]\n\t"
      "xor $0x40000, %[acAfter]\n\t"
      "pushq %[acAfter]\n\t"
      "popfq\n\t"
      "pushfq\n\t"
      "popq %[acAfter]\n\t"
      "and $0x40000, %[acAfter]\n\t"
      "and $0x40000, %[acFound]\n\t"
      // Only the AC bit as found survives; the flags word comes back below.
      "pushq %[acFound]\n\t"
      "popfq\n\t"
      "mov %[sp], %%rsp\n\t"
      "1:\n\t"
      "popfw\n\t"
      "add $128, %%rsp\n\t"
      : [zero] "=&r"(zeroRead), [seven] "=&r"(sevenRead), [acFound] "=&r"(acFound),
        [acAfter] "=&r"(acAfterFlip), [sp] "=&r"(savedSp)
      :
      : "cc");
  seen.flagsHighAfterZero = static_cast<std::uint16_t>(zeroRead & 0xF000);
  seen.flagsAfter7000 = static_cast<std::uint16_t>(sevenRead & 0x7000);
  seen.alignmentCheckToggles = acFound != acAfterFlip;
  return seen;
}

// The 8086-family tests touch only the arithmetic flags, so they are harmless here; they fill
// the observation although only an 8086-family answer above makes them count.
void ObserveShiftAndMultiply(CpuObservation& seen) {
  unsigned char carry = 0;
  unsigned char zeroClear = 0;
  unsigned short shifted = 0xF000;
  unsigned short product = 0;
  asm volatile(
      "shlw %%cl, %[value]\n\t"
      "setc %[carry]\n\t"
      : [value] "+r"(shifted), [carry] "=q"(carry)
      : "c"(0x21)
      : "cc");
  asm volatile(
      "xor %%ax, %%ax\n\t"  // sets the zero flag; MUL then leaves or changes it
      "mov $0x40, %%al\n\t"
      "mulb %%al\n\t"
      "setnz %[zeroClear]\n\t"
      : "=a"(product), [zeroClear] "=q"(zeroClear)
      :
      : "cc");
  static_cast<void>(shifted);
  static_cast<void>(product);
  seen.shiftCarry = carry != 0;
  seen.mulClearedZero = zeroClear != 0;
}

#endif

}  // namespace

#if defined(__x86_64__)
CpuObservation ObserveCpu() {
  CpuObservation seen = ObserveFlags();
  ObserveShiftAndMultiply(seen);
  return seen;
}
#endif

std::int16_t ClassifyCpu(const CpuObservation& seen) {
  if (seen.flagsHighAfterZero == FAMILY_8086_BITS) {
    // The 80186 masks the shift count to five bits; the 8086 and the NEC parts do not.
    if (seen.shiftCarry) return CODE_80186;
    return seen.mulClearedZero ? CODE_8088 : CODE_NEC_V20;
  }
  if (seen.flagsAfter7000 == 0) return CODE_80286;
  return seen.alignmentCheckToggles ? CODE_80486 : CODE_80386;
}

std::int16_t DetectCpuType() {
#if defined(__x86_64__)
  return ClassifyCpu(ObserveCpu());
#else
  // The probe is written for x86-64 alone. Other processors have none of these flags, and
  // every processor a current system runs on counts as the newest generation the table knows.
  return CODE_80486;
#endif
}

}  // namespace grivelholm::probes
