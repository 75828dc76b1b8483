// Waiting for an instrument that is not plugged in yet: the port is tried
// every half second until it exists and the bootloader answers the version
// request, so an operator can start a run and then connect the instrument.
// A port that sends the request back (a loopback plug, an echoing adapter)
// has not answered. The port is closed again when the wait ends.
#pragma once

#include <string>

#include "common/operator_display.h"
#include "common/run_control.h"
#include "serial/serial_port.h"

namespace lumo {

inline constexpr int kWaitCheckMs = 500;

// Logs that the run waits for `port_name`, then tries it at `speed` bit/s
// until the bootloader answers (true) or Abort is set (false, and the log
// says the wait was cancelled). The pump runs at every try; Abort ends a
// try's wait for a reply too.
bool WaitForBootloader(SerialPort& port, OperatorDisplay& display, RunControl& control,
                       const std::string& port_name, int speed, int check_ms = kWaitCheckMs);

}  // namespace lumo
