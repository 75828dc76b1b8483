// After the new firmware has started: compare the instrument's resource
// version with the file's, rewrite the resource blocks when they differ (or
// on a full update), and reset the instrument. Every reply's wait watches for
// Abort; after an Abort no further sentence goes out (no reset either).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/operator_display.h"
#include "common/run_control.h"
#include "firmware/row.h"
#include "serial/serial_port.h"
#include "update/run_timing.h"
#include "update/show_error.h"
#include "update/stage_result.h"

namespace lumo {

class InstrumentStage {
 public:
  InstrumentStage(SerialPort& port, OperatorDisplay& display, RunControl& control,
                  const Timing& timing = Timing{});

  // kDone only when the update completed (records written or already
  // current, the instrument reset, the closing lines logged); kFailed (no
  // version text, a block not written, the reset failed) or kAborted
  // ("Operation aborted..." logged).
  // Every record lies in the instrument's resource blocks: the decoder
  // refuses a file whose resource data does not (memory_map.h).
  StageResult UpdateResources(const std::vector<Row>& resource_records, bool full_update);
  // The instrument's version text into `version`: kDone, kFailed or kAborted.
  StageResult ReadInstrumentVersion(std::string& version);
  // kDone, kFailed or kAborted (then no reset was sent, unless it had gone
  // out before the Abort).
  StageResult ResetDevice();

  // How far the stage got: kRestart until the first resource sentence goes
  // out, kResources from then on, kReset once the reset sentence went out.
  StoppedAt Reached() const { return reached_; }
  // The resource records the instrument acknowledged.
  std::int64_t RecordsWritten() const { return records_written_; }

 private:
  // Every record in list order; kDone, kFailed or kAborted.
  StageResult WriteRecords(const std::vector<Row>& records);

  SerialPort& port_;
  OperatorDisplay& display_;
  RunControl& control_;
  Timing timing_;
  StoppedAt reached_ = StoppedAt::kRestart;
  std::int64_t records_written_ = 0;
};

}  // namespace lumo
