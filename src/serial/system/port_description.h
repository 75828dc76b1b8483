// What the system knows of a serial port beside its name, as the operator
// knows the adapter: "Silicon Labs CP2102 USB to UART Bridge Controller,
// serial 0001 (10c4:ea60)". Linux reads it from sysfs: the USB device above
// the tty (its maker, product, serial number, vendor and product numbers).
// Empty where the system tells nothing: a built-in UART, a pseudo-terminal,
// a port that is not there, another system.
#pragma once

#include <string>

namespace lumo {

// `sys_root` is where sysfs is mounted (tests build a tree of their own).
std::string PortDescription(const std::string& port, const std::string& sys_root = "/sys");

// "PORT  DESCRIPTION", or the port alone without one.
inline std::string PortWithDescription(const std::string& port, const std::string& description) {
  return description.empty() ? port : port + "  " + description;
}

}  // namespace lumo
