/*
 * Checks how a run's progress reports become the closing sentence. RunSummary takes the reports
 * through Note between Start and Stop and keeps the counts of program blocks and resource records,
 * which SummaryText then words together with the elapsed time. Start clears the counts, so one
 * object can serve several runs.
 */
#include "update/run_summary.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

using std::chrono::milliseconds;

TEST(RunSummary, CountsWhatTheProgressReportedAsWritten) {
  RunSummary summary;
  summary.Start();
  // Programming counts rows of 16 bytes, 16 to a block; the resources count
  // records; other stages write nothing.
  for (const Progress& progress : std::vector<Progress>{
           {ProgressStage::kSearch, "Connection search: COM1", 0, 0},
           {ProgressStage::kErase, "", 1, 1},
           {ProgressStage::kProgramming, "", 1, 640},
           {ProgressStage::kProgramming, "", 640, 640},
           {ProgressStage::kComparing, "", 700, 700},
           {ProgressStage::kResources, "", 48, 48},
           {ProgressStage::kDownload, "", 0, 0},
       }) {
    summary.Note(progress);
  }
  summary.Stop();
  // 640 rows / 16 = 40 blocks; the 700 of the comparing stage must not add to them.
  EXPECT_EQ(summary.ProgramBlocks(), 40);
  EXPECT_EQ(summary.ResourceRecords(), 48);

  summary.Start();  // the next run starts from nothing
  // 17 rows fill one block and begin a second, and a begun block counts as written.
  summary.Note({ProgressStage::kProgramming, "", 17, 32});
  EXPECT_EQ(summary.ProgramBlocks(), 2);
  EXPECT_EQ(summary.ResourceRecords(), 0);
}

TEST(RunSummary, Wording) {
  struct Case {
    std::int64_t blocks, records;
    milliseconds elapsed;
    const char* text;
  };
  // Tenths of a second are rounded, not cut: 6849 ms gives 6.8 and 6850 ms gives 6.9. Only a count
  // of exactly 1 takes the singular, zero does not.
  for (const Case& c : {
           Case{40, 48, milliseconds(6849),
                "40 program blocks and 48 resource records written in 6.8 s."},
           Case{40, 0, milliseconds(6850),
                "40 program blocks and 0 resource records written in 6.9 s."},
           Case{1, 1, milliseconds(49), "1 program block and 1 resource record written in 0.0 s."},
           Case{1280, 336, milliseconds(125000),
                "1280 program blocks and 336 resource records written in 125.0 s."},
       }) {
    EXPECT_EQ(SummaryText(c.blocks, c.records, c.elapsed), c.text);
  }
}

}  // namespace
}  // namespace lumo
