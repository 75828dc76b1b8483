// Windows: no description yet (the COM port's friendly name comes from the
// device installation functions).
#include "serial/system/port_description.h"

namespace lumo {

std::string PortDescription(const std::string&, const std::string&) { return {}; }

}  // namespace lumo
