// After the new firmware has started: compare the instrument's resource
// version with the file's, rewrite the resource blocks when they differ (or
// on a full update), and reset the instrument.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/operator_display.h"
#include "common/result_code.h"
#include "common/run_control.h"
#include "common/timing.h"
#include "firmware/hexfile.h"
#include "serial/serial_port.h"

namespace lumo {

// The last line of every completed update.
inline constexpr const char* kClosingLine = "Now you can close Lumoloader.";

// The two lines that end a completed update.
void LogUpdateCompleted(OperatorDisplay& display);

class InstrumentStage {
 public:
  InstrumentStage(SerialPort& port, OperatorDisplay& display, RunControl& control,
                  const Timing& timing = Timing{});

  // kStageOk only when the update completed (records written or already
  // current, the instrument reset, the closing lines logged); kStageFailed
  // (no version text, a block not written, the reset failed) or kAborted.
  ResultCode UpdateResources(const RowLines& resource_records, bool full_update);
  // The instrument's version text; empty on failure.
  std::string ReadInstrumentVersion();
  // 0 or -1.
  ResultCode ResetDevice();

 private:
  // Every record in list order; 0, -1 or kAborted.
  ResultCode WriteRecords(const RowLines& records);

  SerialPort& port_;
  OperatorDisplay& display_;
  RunControl& control_;
  Timing timing_;
};

// Sets `address` from columns 1-6 and appends the record's data bytes to `stream`.
void ParseResourceHeader(const std::string& record, std::int32_t& address,
                         std::vector<std::uint8_t>& stream);
// Two upper-case hexadecimal digits; anything else throws std::invalid_argument
// with "<text> is not a Hexformatstring".
std::uint8_t HexToByte(std::string_view text);

}  // namespace lumo
