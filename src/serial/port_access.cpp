#include "serial/port_access.h"

#include "common/platform.h"

namespace lumo {

std::string PortAccessHint(const std::string& port) {
  // The usual group when the node's owner cannot be read.
  const std::string group =
      PortOwnerGroup(port).value_or(CurrentPlatform() == Platform::kMacOS ? "uucp" : "dialout");
  return "Permission denied on " + port + ": add your user to the group \"" + group +
         "\" (sudo usermod -aG " + group + " $USER), then log out and in again.";
}

}  // namespace lumo
