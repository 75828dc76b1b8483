// The closing summary of a completed update: what was written and how long
// it took, "40 program blocks and 48 resource records written in 6.8 s."
// Both front ends show it: the window on its progress line, lumoloader-cli
// after its log. A front end feeds the run's progress into a RunSummary as
// it shows it; what was written is what the progress reported as done.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "common/operator_display.h"

namespace lumo {

class RunSummary {
 public:
  using Clock = std::chrono::steady_clock;

  // At the run's start: counts nothing yet, the clock from now.
  void Start();
  // Every progress the run reports.
  void Note(const Progress& progress);
  // The run has ended: the clock stops.
  void Stop();

  std::int64_t ProgramBlocks() const { return program_blocks_; }
  std::int64_t ResourceRecords() const { return resource_records_; }
  Clock::duration Elapsed() const { return stop_ - start_; }

  // "40 program blocks and 48 resource records written in 6.8 s."
  std::string Text() const;

 private:
  Clock::time_point start_{};
  Clock::time_point stop_{};
  std::int64_t program_blocks_ = 0;
  std::int64_t resource_records_ = 0;
};

// The summary's wording for given counts and a time, tenths of a second.
std::string SummaryText(std::int64_t program_blocks, std::int64_t resource_records,
                        std::chrono::steady_clock::duration elapsed);

}  // namespace lumo
