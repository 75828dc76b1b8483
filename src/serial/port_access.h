// The most common first-run failure of a serial tool on Linux and macOS: the
// device belongs to a group (dialout, uucp) the user is not in. When opening a
// port fails that way, the operator gets one line that names the port and the
// fix instead of a guess.
//
// IsPortAccessDenied and PortOwnerGroup ask the system: one definition per
// system, in serial/system/port_access_posix.cpp and port_access_win32.cpp.
#pragma once

#include <optional>
#include <string>

namespace lumo {

// True when a LastErrorCode from OpenPort means the user may not use the port.
// Always false on Windows, which has no device groups: its own errors say
// enough.
bool IsPortAccessDenied(int last_error_code);

// The group that owns the device node `port`, when the system has device
// groups and can tell.
std::optional<std::string> PortOwnerGroup(const std::string& port);

// True when the device node `port` is no longer there: a USB adapter pulled
// out takes its node with it. Always false on Windows, whose COM names are
// no files to look at.
bool PortVanished(const std::string& port);

// One log line naming `port`, the group that owns it and how to join it.
std::string PortAccessHint(const std::string& port);

}  // namespace lumo
