#include "update/wait_for_bootloader.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "bootloader/medpic.h"

namespace lumo {

bool WaitForBootloader(SerialPort& port, OperatorDisplay& display, RunControl& control,
                       const std::string& port_name, int speed, int check_ms) {
  display.LogLine("Waiting for the instrument's bootloader on " + port_name + "...");
  display.ShowProgress({ProgressStage::kSearch, "Waiting for " + port_name, 0, 0});
  control.OfferAbort(true);
  control.ClearAbort();
  // A reply takes a few milliseconds; a try never holds the next one up for
  // the whole reply time of an update.
  Bootloader bootloader(port, control, check_ms);
  bool answered = false;
  while (true) {
    const auto started = std::chrono::steady_clock::now();
    port.OpenPort(port_name);
    if (port.PortIsOpen()) {
      port.ConfigurePort(speed);
      port.PurgePort();
      std::string version;
      const BootloaderResult result = bootloader.ReadBootVersion(version);
      port.ClosePort();
      if (result.Ok() && !version.empty()) {
        answered = true;
        break;
      }
    }
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - started)
                           .count();
    if (!control.WaitUnlessAborted(static_cast<int>(std::max<long long>(check_ms - spent, 0)))) {
      break;
    }
  }
  if (port.PortIsOpen()) port.ClosePort();
  display.ClearProgress();
  control.OfferAbort(false);
  if (answered) {
    display.LogLine("The instrument answers on " + port_name + ".");
  } else {
    display.LogLine("Waiting for the instrument cancelled.");
  }
  return answered;
}

}  // namespace lumo
