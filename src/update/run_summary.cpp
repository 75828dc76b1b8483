#include "update/run_summary.h"

#include <algorithm>

#include "firmware/memory_map.h"
#include "firmware/row.h"

namespace lumo {
namespace {

std::string Counted(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

void RunSummary::Start() {
  start_ = stop_ = Clock::now();
  program_blocks_ = 0;
  resource_records_ = 0;
}

void RunSummary::Note(const Progress& progress) {
  // A block's or a record's progress comes before it is sent; in a run that
  // went on past it, it was written.
  switch (progress.stage) {
    case ProgressStage::kProgramming: {
      // The programming's progress counts the blocks' rows of 16 bytes.
      constexpr std::int64_t kRowsPerBlock = ProgramRowBytes / kRowBytes;
      program_blocks_ =
          std::max(program_blocks_, (progress.done + kRowsPerBlock - 1) / kRowsPerBlock);
      break;
    }
    case ProgressStage::kResources:
      resource_records_ = std::max(resource_records_, progress.done);
      break;
    default:
      break;
  }
}

void RunSummary::Stop() { stop_ = Clock::now(); }

std::string RunSummary::Text() const {
  return SummaryText(program_blocks_, resource_records_, Elapsed());
}

std::string SummaryText(std::int64_t program_blocks, std::int64_t resource_records,
                        std::chrono::steady_clock::duration elapsed) {
  const auto tenths =
      (std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() + 50) / 100;
  return Counted(program_blocks, "program block", "program blocks") + " and " +
         Counted(resource_records, "resource record", "resource records") + " written in " +
         std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s.";
}

}  // namespace lumo
