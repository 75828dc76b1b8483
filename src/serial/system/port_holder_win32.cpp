// Windows: a COM port opens for one program at a time, and the system does
// not tell which one has it.
#include "serial/system/port_holder.h"

namespace lumo {

std::vector<std::string> PortHolderLines(const std::string& port, const ProcessView&) {
  return {"The port " + port +
          " is in use by another program: close it (a terminal, another updater) and retry."};
}

}  // namespace lumo
