#include "update/block_lines.h"

#include <string>

#include "common/hex_digits.h"
#include "firmware/memory_map.h"
#include "firmware/row.h"
#include "update/show_error.h"

namespace lumo {
namespace {

// A block's device address as the log has always shown it: six digits.
std::string Address(const BlockReport& report) {
  return HexNumber(static_cast<std::uint32_t>(report.address), 6);
}

// The operations differ in their progress line and in the line for a block
// that differs; a failed exchange is named by what it was. The line after it
// (ShowError's) is the stage's.
// Progress counts `unit` items per block.
BlockReporter Reporter(OperatorDisplay& display, ProgressStage stage, const char* progress,
                       std::string (*differs)(const BlockReport&), int unit = 1) {
  return [&display, stage, progress, differs, unit](const BlockReport& report) {
    using Kind = BlockReport::Kind;
    switch (report.kind) {
      case Kind::kDone:
        display.ShowProgress(
            {stage, progress + Address(report), unit * report.done, unit * report.total});
        return;
      case Kind::kDiffers:
        display.LogLine(differs(report), Severity::kError);
        return;
      case Kind::kWriteFailed:
        display.LogLine("Writing memory address: " + Address(report), Severity::kError);
        return;
      case Kind::kReadBackFailed:
        display.LogLine("Verifying memory address: " + Address(report), Severity::kError);
        return;
      case Kind::kReadFailed:
        display.LogLine("Reading memory address: " + Address(report), Severity::kError);
        return;
      case Kind::kShortRead:
        display.LogLine("The instrument sent " + std::to_string(report.bytes) +
                            " of 256 bytes from memory address: " + Address(report),
                        Severity::kError);
        return;
    }
  };
}

}  // namespace

BlockReporter ProgrammingLines(OperatorDisplay& display) {
  // The programming's percentage has always counted rows of 16 bytes, which
  // ends one short of 100 (Percentage).
  return Reporter(
      display, ProgressStage::kProgramming, "Writing memory address: ",
      [](const BlockReport& report) { return MismatchLine(Address(report)); },
      ProgramRowBytes / kRowBytes);
}

BlockReporter ReadingLines(OperatorDisplay& display) {
  // A read compares nothing, so no block differs.
  return Reporter(display, ProgressStage::kReading,
                  "Reading memory address: ", [](const BlockReport&) { return std::string(); });
}

BlockReporter ComparingLines(OperatorDisplay& display) {
  return Reporter(display, ProgressStage::kComparing,
                  "Comparing memory address: ", [](const BlockReport& report) {
                    return "Memory differs from the file at address: " + Address(report);
                  });
}

}  // namespace lumo
