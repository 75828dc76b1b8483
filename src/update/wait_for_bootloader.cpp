#include "update/wait_for_bootloader.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "bootloader/medpic.h"
#include "update/show_error.h"

namespace lumo {

bool WaitForBootloader(SerialPort& port, OperatorDisplay& display, RunControl& control,
                       const std::string& port_name, int speed, int check_ms) {
  display.LogLine(WaitingLine(port_name));
  display.ShowProgress({ProgressStage::kSearch, WaitingProgressText(port_name), 0, 0});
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
      std::optional<BootVersion> version;
      const BootloaderResult result = bootloader.ReadBootVersion(version);
      port.ClosePort();
      if (result.Ok() && version) {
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
  display.LogLine(answered ? AnswersLine(port_name) : kWaitCancelledLine);
  return answered;
}

}  // namespace lumo
