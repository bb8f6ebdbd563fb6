// grivelholm-apply: builds the host machine, runs the program, returns its exit status.
#include <cstdio>
#include <memory>

#include "dialogue/menu_loop.h"
#include "platform/host/host_machine.h"
#include "services/failure.h"
#include "services/system.h"

int main() {
  using namespace grivelholm;
  std::unique_ptr<platform::Machine> machine;
  try {
    machine = platform::host::OpenHostMachine();
  } catch (const platform::host::NoTerminal& e) {
    std::fprintf(stderr, "grivelholm-apply: %s\n", e.what());
    return 2;
  }
  int status = 0;
  {
    services::System sys(*machine);
    try {
      dialogue::ProgramEntry(sys);
    } catch (const services::ProgramEnd& end) {
      status = end.status;
    }
  }
  machine.reset();  // restores the terminal
  return status;
}
