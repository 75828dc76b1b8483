// The stages that only read the instrument's memory: the comparison with a
// firmware file and the copy into one. They send no erase and no write
// request, so an instrument keeps its firmware whatever happens here.
#include <string>
#include <vector>

#include "bootloader/medpic.h"
#include "firmware/hex_writer.h"
#include "update/block_lines.h"
#include "update/show_error.h"
#include "update/update_run.h"

namespace lumo {

void UpdateRun::VerifyStages() {
  if (!ReachBootloader(file_)) return;
  if (CompareDevice() != StageResult::kDone) return;
  result_.completed = VerifyDevice() == StageResult::kDone;
}

void UpdateRun::ReadStages() {
  if (!ReachBootloader(nullptr)) return;
  if (ReadDevice(*read_file_) != StageResult::kDone) return;
  result_.completed = VerifyDevice() == StageResult::kDone;
}

StageResult UpdateRun::CompareDevice() {
  Bootloader bootloader = AbortableStage(kComparingLine);
  const BootloaderResult result = bootloader.CompareBlocks(image_.program, ComparingLines(display_));
  switch (result.outcome) {
    case BootloaderResult::Outcome::kOk:
      display_.LogLine(MemoryMatchesLine(image_.program.size()));
      display_.LogLine(kSpacerLine);
      return StageResult::kDone;
    case BootloaderResult::Outcome::kVerifyFailed:
      display_.LogLine(kMemoryDiffersLine, Severity::kError);
      display_.LogLine(kStaysInBootloaderLine, Severity::kError);
      // That line is where the instrument stands: the run adds no other.
      state_told_ = true;
      return StageResult::kVerifyFailed;
    case BootloaderResult::Outcome::kAborted:
      return ShowAborted(display_);
    default:
      ShowError(display_, result);
      return StageResult::kFailed;
  }
}

StageResult UpdateRun::ReadDevice(OutputFile& file) {
  Bootloader bootloader = AbortableStage(kReadingLine);
  std::vector<ImageBlock> blocks;
  const BootloaderResult result =
      bootloader.ReadBlocks(EraseStart, EraseEnd, blocks, ReadingLines(display_));
  display_.ClearProgress();
  if (result.Is(BootloaderResult::Outcome::kAborted)) return ShowAborted(display_);
  if (!result.Ok()) {
    // A short read has had its own line from the block reports.
    if (!result.Is(BootloaderResult::Outcome::kShortRead)) ShowError(display_, result);
    display_.LogLine(kNotReadLine, Severity::kError);
    return StageResult::kFailed;
  }
  // On the disk, folder entry included, before the caller goes on (to the
  // erase, for a backup); a file that could not be stored leaves nothing.
  if (const std::string problem = file.Store(FormatHexFile(blocks)); !problem.empty()) {
    display_.LogLine(CannotWriteLine(file.Path(), problem), Severity::kError);
    display_.LogLine(kNotReadLine, Severity::kError);
    return StageResult::kFailed;
  }
  display_.LogLine(MemoryReadLine(blocks.size(), file.Path()));
  display_.LogLine(kSpacerLine);
  return StageResult::kDone;
}

}  // namespace lumo
