/*
 * Runs the two DOS probes against a scripted machine whose answers each case sets: the version
 * probe must turn the raw AL and AH into a major and a minor number, and the DR DOS probe must
 * give a truth value. Every case gets a fresh machine over its own temporary directory, so none
 * sees another's settings.
 */
#include "probes/dos_probes.h"

#include <gtest/gtest.h>

#include "support/scripted_machine.h"

namespace grivelholm::probes {
namespace {

using testing::ScriptedMachine;
using testing::TempDir;

struct VersionCase {
  const char* name;
  std::uint8_t al, ah;  // the raw answer of the version call
  std::int16_t major, minor;
};

class VersionCases : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionCases, ReadsTheRawAnswer) {
  const VersionCase& c = GetParam();
  TempDir dir;
  ScriptedMachine m(dir.Path());
  m.version = platform::DosVersion{c.al, c.ah};
  // Both start at -7, which no case expects, so a probe that left one of them unwritten would
  // fail.
  std::int16_t major = -7;
  std::int16_t minor = -7;
  GetDosVersion(m, major, minor);
  EXPECT_EQ(major, c.major);
  EXPECT_EQ(minor, c.minor);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, VersionCases,
    ::testing::Values(VersionCase{"Dos1", 0, 0, 1, 0},
                      // DOS 1 leaves AH undefined; AX = 1 replaces the whole answer.
                      VersionCase{"Dos1WithJunkMinor", 0, 99, 1, 0},
                      VersionCase{"Dos330", 3, 30, 3, 30}, VersionCase{"Dos5", 5, 0, 5, 0},
                      VersionCase{"Dos622", 6, 22, 6, 22}, VersionCase{"Os2Box", 20, 0, 20, 0},
                      // Widened with zeros: 255 is not -1.
                      VersionCase{"HighBytes", 255, 200, 255, 200}),
    [](const auto& testCase) { return testCase.param.name; });

struct DrDosCase {
  const char* name;
  bool drDos;
  // True is -1, all bits set, not 1; a probe that returned a plain C++ bool would fail the DrDos
  // case.
  std::int16_t answer;
};

class DrDosCases : public ::testing::TestWithParam<DrDosCase> {};

TEST_P(DrDosCases, TruthValueFollowsTheCarry) {
  TempDir dir;
  ScriptedMachine m(dir.Path());
  m.drDos = GetParam().drDos;
  EXPECT_EQ(IsDrDos(m), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(Systems, DrDosCases,
                         ::testing::Values(DrDosCase{"DrDos", true, -1},
                                           DrDosCase{"OtherDos", false, 0}),
                         [](const auto& testCase) { return testCase.param.name; });

}  // namespace
}  // namespace grivelholm::probes
