// One update run, from Start to the closing message: file stage, port search
// and connection, the bootloader stages, the restart wait, the instrument
// stage, and a clean-up that every path goes through.
#pragma once

#include <optional>
#include <string>

#include "common/operator_display.h"
#include "common/result_code.h"
#include "common/run_control.h"
#include "common/timing.h"
#include "firmware/hexfile.h"
#include "serial/port_choices.h"
#include "serial/serial_port.h"

namespace lumo {

// The four commands a run disables while it runs.
enum class Command { kStart, kSetCom, kSetSpeed, kClose };

// What the run needs of its window beyond the Operator display.
class RunWindow : public OperatorDisplay {
 public:
  virtual void ClearLog() = 0;
  virtual void SetCommandEnabled(Command command, bool enabled) = 0;
  virtual void SetAbortVisible(bool visible) = 0;
  // The firmware file's path, or nothing when the operator cancels.
  virtual std::optional<std::string> AskFirmwareFile() = 0;
};

class UpdateRun {
 public:
  UpdateRun(SerialPort& port, RunWindow& window, RunControl& control, PortChoices& choices,
            Timing timing = Timing{});

  // The Start command. Returns true only when the run ended with "Now you
  // can close Lumoloader.".
  bool Run();

  // Set by the confirmed "Force full firmware update"; cleared by every run.
  void SetFullUpdate(bool full) { full_update_ = full; }
  bool FullUpdate() const { return full_update_; }
  bool Running() const { return running_; }

  const RowLines& FirmwareImage() const { return firmware_image_; }
  const RowLines& ResourceRecords() const { return resource_records_; }

 private:
  SerialPort& port_;
  RunWindow& window_;
  RunControl& control_;
  PortChoices& choices_;
  Timing timing_;
  bool full_update_ = false;
  bool running_ = false;
  RowLines firmware_image_;
  RowLines resource_records_;
};

}  // namespace lumo
