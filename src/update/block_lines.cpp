#include "update/block_lines.h"

#include <string>

#include "firmware/memory_map.h"
#include "firmware/row.h"
#include "update/show_error.h"

namespace lumo {
namespace {

// The operations differ in their progress line and in the line for a block
// that differs; a failed exchange is named by what it was. The line after it
// (ShowError's) is the stage's.
// Progress counts `unit` items per block.
BlockReporter Reporter(OperatorDisplay& display, ProgressStage stage,
                       std::string (*progress)(std::int32_t),
                       std::string (*differs)(std::int32_t), int unit = 1) {
  return [&display, stage, progress, differs, unit](const BlockReport& report) {
    using Kind = BlockReport::Kind;
    switch (report.kind) {
      case Kind::kDone:
        display.ShowProgress(
            {stage, progress(report.address), unit * report.done, unit * report.total});
        return;
      case Kind::kDiffers:
        display.LogLine(differs(report.address), Severity::kError);
        return;
      case Kind::kWriteFailed:
        display.LogLine(WritingBlockText(report.address), Severity::kError);
        return;
      case Kind::kReadBackFailed:
        display.LogLine(VerifyingBlockText(report.address), Severity::kError);
        return;
      case Kind::kReadFailed:
        display.LogLine(ReadingBlockText(report.address), Severity::kError);
        return;
      case Kind::kShortRead:
        display.LogLine(ShortReadLine(report.bytes, report.address), Severity::kError);
        return;
    }
  };
}

}  // namespace

BlockReporter ProgrammingLines(OperatorDisplay& display) {
  // The programming's percentage has always counted rows of 16 bytes, which
  // ends one short of 100 (Percentage).
  return Reporter(display, ProgressStage::kProgramming, WritingBlockText, MismatchLine,
                  ProgramRowBytes / kRowBytes);
}

BlockReporter ReadingLines(OperatorDisplay& display) {
  // A read compares nothing, so no block differs.
  return Reporter(display, ProgressStage::kReading, ReadingBlockText,
                  [](std::int32_t) { return std::string(); });
}

BlockReporter ComparingLines(OperatorDisplay& display) {
  return Reporter(display, ProgressStage::kComparing, ComparingBlockText, BlockDiffersLine);
}

}  // namespace lumo
