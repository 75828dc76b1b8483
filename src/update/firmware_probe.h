// Whether an instrument whose bootloader did not answer runs its firmware:
// the identify sentence at the speed setting, as the instrument stage sends
// it, and nothing else (no write, no reset). An instrument switched on
// normally answers it; it must be set into programming mode to be updated.
#pragma once

#include <optional>
#include <string>

#include "bootloader/medpic.h"
#include "common/run_control.h"
#include "serial/serial_port.h"

namespace lumo {

// No reply came within the reply time: no bootloader is listening (or the
// line is dead), which is where a running firmware may be. An echo or a
// spoiled reply is something else.
bool BootloaderSilent(const BootloaderResult& result);

// On the open `port`, set to `speed` bit/s first: the version the firmware
// reported, or nothing when no valid reply came within `timeout_ms` (or
// Abort was set).
std::optional<std::string> ProbeFirmware(SerialPort& port, RunControl& control, int speed,
                                         int timeout_ms);

}  // namespace lumo
