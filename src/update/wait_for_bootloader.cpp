#include "update/wait_for_bootloader.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "bootloader/medpic.h"
#include "update/firmware_probe.h"
#include "update/show_error.h"

namespace lumo {
namespace {

// The firmware is asked at the first silent try and then every this many,
// so a port where nothing answers is still tried about every half second.
constexpr int kProbeEvery = 10;

}  // namespace

bool WaitForBootloader(SerialPort& port, OperatorDisplay& display, RunControl& control,
                       const std::string& port_name, int speed, WaitFor what, int check_ms,
                       int probe_ms) {
  using Clock = std::chrono::steady_clock;
  display.LogLine(what == WaitFor::kProgrammingMode ? ProgrammingModeWaitingLine(port_name)
                                                    : WaitingLine(port_name));
  control.OfferAbort(true);
  control.ClearAbort();
  // A reply takes a few milliseconds; a try never holds the next one up for
  // the whole reply time of an update.
  Bootloader bootloader(port, control, check_ms);
  const Clock::time_point began = Clock::now();
  bool answered = false;
  int silent_tries = 0;
  while (true) {
    const auto started = Clock::now();
    const long long waited =
        std::chrono::duration_cast<std::chrono::seconds>(started - began).count();
    display.ShowProgress({ProgressStage::kWaiting,
                          what == WaitFor::kProgrammingMode
                              ? ProgrammingModeProgressText(waited)
                              : WaitingProgressText(port_name, waited),
                          0, 0});
    port.OpenPort(port_name);
    if (port.PortIsOpen()) {
      port.ConfigurePort(speed);
      port.PurgePort();
      std::optional<BootVersion> version;
      const BootloaderResult result = bootloader.ReadBootVersion(version);
      if (result.Ok() && version) {
        port.ClosePort();
        answered = true;
        break;
      }
      if (what == WaitFor::kBootloader && BootloaderSilent(result) &&
          silent_tries++ % kProbeEvery == 0) {
        if (const auto firmware = ProbeFirmware(port, control, speed, probe_ms)) {
          for (const std::string& line : FirmwareRunsLines(port_name, *firmware)) {
            display.LogLine(line, Severity::kNotice);
          }
          what = WaitFor::kProgrammingMode;
        }
      }
      port.ClosePort();
    }
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    if (!control.WaitUnlessAborted(static_cast<int>(std::max<long long>(check_ms - spent, 0)))) {
      break;
    }
  }
  if (port.PortIsOpen()) port.ClosePort();
  display.ClearProgress();
  control.OfferAbort(false);
  if (answered) {
    display.LogLine(AnswersLine(port_name));
  } else {
    display.LogLine(kWaitCancelledLine, Severity::kNotice);
  }
  return answered;
}

}  // namespace lumo
