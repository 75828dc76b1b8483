// Port access on Windows: no device groups, and the system's own errors
// (access denied, in use) say enough.
#include "serial/port_access.h"

namespace lumo {

bool IsPortAccessDenied(int) { return false; }

bool PortVanished(const std::string&) { return false; }

std::optional<std::string> PortOwnerGroup(const std::string&) { return std::nullopt; }

}  // namespace lumo
