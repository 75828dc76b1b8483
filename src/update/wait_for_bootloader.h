// Waiting for the instrument's bootloader on one port: the port is tried
// every half second until it exists and the bootloader answers the version
// request, so an operator can start a run and then connect the instrument,
// or set an instrument that runs its firmware into programming mode. A port
// that sends the request back (a loopback plug, an echoing adapter) has not
// answered. The port is closed again when the wait ends. The progress line
// says what is awaited and for how long so far.
#pragma once

#include <string>

#include "common/operator_display.h"
#include "common/run_control.h"
#include "serial/serial_port.h"

namespace lumo {

inline constexpr int kWaitCheckMs = 500;

enum class WaitFor {
  // The instrument may not be plugged in yet. Where the port opens and the
  // bootloader stays silent, the firmware is asked (now and then) whether
  // it runs; when it answers, that is told once (FirmwareRunsLines) and the
  // wait goes on for programming mode.
  kBootloader,
  // The firmware has answered and that was told: until the pilot sets the
  // instrument into programming mode.
  kProgrammingMode,
};

// Tries `port_name` at `speed` bit/s until the bootloader answers (true) or
// Abort is set (false, and the log says the wait was cancelled). The pump
// runs at every try; Abort ends a try's wait for a reply too. `probe_ms`:
// how long the firmware's identify reply is awaited.
bool WaitForBootloader(SerialPort& port, OperatorDisplay& display, RunControl& control,
                       const std::string& port_name, int speed, WaitFor what = WaitFor::kBootloader,
                       int check_ms = kWaitCheckMs, int probe_ms = 400);

}  // namespace lumo
