/*
 * Tells a silent bootloader from other failures and asks a running firmware for its version.
 */
#include "update/firmware_probe.h"

#include "instrument/instrumentlink.h"

namespace lumo {

bool BootloaderSilent(const BootloaderResult& result) {
  // All three must hold: port_error is read only for a failed frame that ended in a port error.
  return result.Is(BootloaderResult::Outcome::kFrameFailed) &&
         result.frame.outcome == FrameResult::Outcome::kPortError &&
         result.frame.port_error == kPortTimeout;
}

std::optional<std::string> ProbeFirmware(SerialPort& port, RunControl& control, int speed,
                                         int timeout_ms) {
  if (!port.PortIsOpen()) return std::nullopt;
  port.ConfigurePort(speed);
  // A port that refused the speed is not asked.
  if (port.LastErrorCode() != 0) return std::nullopt;
  // What the bootloader requests left unanswered on the line is no reply.
  port.PurgePort();
  InstrumentIdentity identity;
  const SentenceResult result = IdentifyInstrument(port, identity, timeout_ms, &control);
  // A valid reply with an empty version also counts as no firmware.
  if (!result.Ok() || identity.version.empty()) return std::nullopt;
  return identity.version;
}

}  // namespace lumo
