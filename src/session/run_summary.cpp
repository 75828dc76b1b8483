/*
 * Turns a run's two write counts and its elapsed time into one sentence for the operator, with
 * each noun singular or plural to suit its count.
 */
#include "session/run_summary.h"

#include <chrono>
#include <cstdint>

namespace lumo {
namespace {

std::string Counted(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string SummaryText(const RunResult& result) {
  // Adding 50 before dividing rounds to the nearest tenth: 6849 ms gives 68, shown as 6.8.
  const auto tenths =
      (std::chrono::duration_cast<std::chrono::milliseconds>(result.elapsed).count() + 50) / 100;
  return Counted(result.program_blocks, "program block", "program blocks") + " and " +
         Counted(result.resource_records, "resource record", "resource records") +
         " written in " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s.";
}

}  // namespace lumo
