// The most common first-run failure of a serial tool on Linux and macOS: the
// device belongs to a group (dialout, uucp) the user is not in. When opening a
// port fails that way, the operator gets one line that names the port and the
// fix instead of a guess.
#pragma once

#include <string>

namespace lumo {

// True when a LastErrorCode from OpenPort means the user may not use the port.
bool IsPortAccessDenied(int last_error_code);

// One log line naming `port`, the group that owns it and how to join it.
std::string PortAccessHint(const std::string& port);

}  // namespace lumo
