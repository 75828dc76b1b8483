// The stages that only read the instrument's memory: the comparison with a
// firmware file and the copy into one. They send no erase and no write
// request, so an instrument keeps its firmware whatever happens here.
#include <filesystem>
#include <string>
#include <vector>

#include "bootloader/medpic.h"
#include "firmware/hex_writer.h"
#include "update/block_lines.h"
#include "update/show_error.h"
#include "update/update_run.h"

namespace lumo {
namespace {

constexpr const char* kStaysInBootloaderLine =
    "The instrument stays in programming mode so that it can be updated.";

}  // namespace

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
  Bootloader bootloader = AbortableStage("Comparing...");
  const BootloaderResult result = bootloader.CompareBlocks(image_.program, ComparingLines(window_));
  switch (result.outcome) {
    case BootloaderResult::Outcome::kOk:
      window_.LogLine("Device memory matches the file: " + std::to_string(image_.program.size()) +
                      " blocks compared.");
      window_.LogLine(" ");
      return StageResult::kDone;
    case BootloaderResult::Outcome::kVerifyFailed:
      window_.LogLine("Device memory differs from the file.", Severity::kError);
      window_.LogLine(kStaysInBootloaderLine, Severity::kError);
      // That line is where the instrument stands: the run adds no other.
      state_told_ = true;
      return StageResult::kVerifyFailed;
    case BootloaderResult::Outcome::kAborted:
      window_.LogLine(kAbortedLine, Severity::kNotice);
      return StageResult::kAborted;
    default:
      ShowError(window_, result);
      return StageResult::kFailed;
  }
}

StageResult UpdateRun::ReadDevice(OutputFile& file) {
  Bootloader bootloader = AbortableStage("Reading...");
  std::vector<ImageBlock> blocks;
  const BootloaderResult result =
      bootloader.ReadBlocks(EraseStart, EraseEnd, blocks, ReadingLines(window_));
  window_.ClearProgress();
  if (result.Is(BootloaderResult::Outcome::kAborted)) {
    window_.LogLine(kAbortedLine, Severity::kNotice);
    return StageResult::kAborted;
  }
  if (!result.Ok()) {
    // A short read has had its own line from the block reports.
    if (!result.Is(BootloaderResult::Outcome::kShortRead)) ShowError(window_, result);
    window_.LogLine("Device memory not read: no file written.", Severity::kError);
    return StageResult::kFailed;
  }
  // On the disk, folder entry included, before the caller goes on (to the
  // erase, for a backup); a file that could not be stored leaves nothing.
  if (const std::string problem = file.Store(FormatHexFile(blocks)); !problem.empty()) {
    window_.LogLine("Cannot write " + file.Path() + ": " + problem + ".", Severity::kError);
    window_.LogLine("Device memory not read: no file written.", Severity::kError);
    return StageResult::kFailed;
  }
  window_.LogLine("Device memory read: " + std::to_string(blocks.size()) + " blocks written to " +
                  std::filesystem::path(file.Path()).filename().string());
  window_.LogLine(" ");
  return StageResult::kDone;
}

}  // namespace lumo
