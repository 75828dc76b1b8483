// The serial port device that goes through QSerialPort: the platform's device
// on Windows, and selectable elsewhere (SystemSerialPort's constructor) to
// exercise that path. It wants a QCoreApplication to exist.
#pragma once

#include <memory>

#include "serial/system/port_device.h"

namespace lumo {

std::unique_ptr<PortDevice> MakeQSerialPortDevice();

}  // namespace lumo
