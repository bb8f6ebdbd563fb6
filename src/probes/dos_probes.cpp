#include "probes/dos_probes.h"

namespace grivelholm::probes {

void GetDosVersion(platform::Machine& machine, std::int16_t& major, std::int16_t& minor) {
  platform::DosVersion answer = machine.Version();
  // DOS 1.x leaves AL at 0 for this call; it counts as version 1.0.
  if (answer.al == 0) answer = platform::DosVersion{1, 0};
  major = static_cast<std::int16_t>(answer.al);
  minor = static_cast<std::int16_t>(answer.ah);
}

std::int16_t IsDrDos(platform::Machine& machine) {
  // Only DR DOS knows the call and clears the carry; every other system leaves it set.
  return machine.DrDosVersionCallCarry() ? std::int16_t{0} : std::int16_t{-1};
}

platform::VideoDisplay DetectVideoDisplay(platform::Machine& machine) {
  return machine.Display();
}

}  // namespace grivelholm::probes
