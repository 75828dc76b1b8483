// --list-ports: the candidate ports the search tries, in its order, as the
// shell completion of --port and scripts read them. The same list as the
// search's: LUMOLOADER_PORTS when set, else the system's serial ports (on
// Windows COM1 to COM100), read at the call. With `details`, each name is
// followed by what the system knows of the port (port_description.h).
#include <iostream>

#include "cli/commands.h"
#include "serial/candidate_ports.h"
#include "serial/system/port_description.h"

namespace lumo::cli {

int RunListPorts(bool details) {
  for (const std::string& port : ListCandidatePorts().ports) {
    std::cout << (details ? PortWithDescription(port, PortDescription(port)) : port) << '\n';
  }
  std::cout << std::flush;
  return std::cout ? kExitOk : kExitFailed;
}

}  // namespace lumo::cli
