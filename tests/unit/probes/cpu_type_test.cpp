#include "probes/cpu_type.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace grivelholm::probes {
namespace {

struct ClassifyCase {
  const char* name;
  CpuObservation seen;
  std::int16_t code;
};

class ClassifyCases : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyCases, GivesTheGenerationCode) {
  EXPECT_EQ(ClassifyCpu(GetParam().seen), GetParam().code);
}

// Fields: bits 12-15 after loading 0, bits 12-14 after loading 0x7000, shift carry,
// MUL cleared the zero flag, AC could be flipped.
INSTANTIATE_TEST_SUITE_P(
    Observations, ClassifyCases,
    ::testing::Values(ClassifyCase{"NecV20", {0xF000, 0, false, false, false}, 0},
                      ClassifyCase{"Intel8088", {0xF000, 0, false, true, false}, 1},
                      ClassifyCase{"Intel80186", {0xF000, 0, true, false, false}, 2},
                      // The shift test decides before the multiplication is looked at.
                      ClassifyCase{"Intel80186WhateverMul", {0xF000, 0, true, true, false}, 2},
                      ClassifyCase{"Intel80286", {0x0000, 0, false, false, false}, 3},
                      // The AC test is never reached on an 80286, whatever it would say.
                      ClassifyCase{"Intel80286IgnoresAc", {0x0000, 0, false, false, true}, 3},
                      ClassifyCase{"Intel80386", {0x0000, 0x7000, false, false, false}, 4},
                      ClassifyCase{"Intel80486", {0x0000, 0x7000, false, false, true}, 5},
                      // User mode: IOPL stays as it is, only NT follows the load.
                      ClassifyCase{"UserModeOnlyNtMoves", {0x0000, 0x4000, true, false, true}, 5},
                      ClassifyCase{"UserModeIopl3", {0x3000, 0x7000, true, true, true}, 5},
                      // Only all four high bits stuck at 1 mean the 8086 family.
                      ClassifyCase{"PartlyStuckIsNot8086", {0x7000, 0x7000, true, true, false}, 4}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(DetectCpuType, ThisHostCountsAsTheNewestGeneration) {
  // Every x86 processor a current system runs on has the AC bit, and other processors
  // count as the newest generation too.
  EXPECT_EQ(DetectCpuType(), 5);
}

#if defined(__x86_64__)

// What the FLAGS tests really see in user mode on a current processor: bits 12-15 loaded
// with 0 read back 0 (no 8086), of 0x7000 only NT comes back because IOPL cannot change
// (so not an 80286 either), and AC can be flipped (80486 or later).
TEST(ObserveCpu, UserModeShowsWhatTheProcessorIs) {
  const CpuObservation seen = ObserveCpu();
  EXPECT_EQ(seen.flagsHighAfterZero, 0x0000);
  EXPECT_EQ(seen.flagsAfter7000, 0x4000);
  EXPECT_TRUE(seen.alignmentCheckToggles);
  // The shift count is masked to five bits since the 80186: 0xF000 << 1 carries.
  EXPECT_TRUE(seen.shiftCarry);
  EXPECT_EQ(DetectCpuType(), ClassifyCpu(seen));
}

constexpr std::uint64_t ALIGNMENT_CHECK = 0x40000;
constexpr std::uint64_t ID_FLAG = 0x200000;
// TF, IF, DF, IOPL, NT and bit 15; the arithmetic flags change with any compiled code.
constexpr std::uint64_t KEPT_FLAGS = 0xF700;

// The pushes step over the red zone, as the probe's do.
std::uint64_t ReadFlags() {
  std::uint64_t flags = 0;
  asm volatile("sub $128, %%rsp\n\tpushfq\n\tpopq %0\n\tadd $128, %%rsp" : "=r"(flags) : : "cc");
  return flags;
}

TEST(DetectCpuType, LeavesTheFlagsAsFound) {
  // The probe sets AC on the way; with AC left set, the next unaligned access would fault.
  std::uint64_t before = ReadFlags();
  std::int16_t code = DetectCpuType();
  std::uint64_t after = ReadFlags();

  EXPECT_EQ(code, 5);
  EXPECT_EQ(after & KEPT_FLAGS, before & KEPT_FLAGS);
  EXPECT_EQ(after & ALIGNMENT_CHECK, before & ALIGNMENT_CHECK);
  // The other changeable bits above bit 15 end up clear.
  EXPECT_EQ(after & ID_FLAG, 0u);
}

#endif

}  // namespace
}  // namespace grivelholm::probes
