/*
 * Checks the sentence SummaryText builds from a RunResult's two counts and its elapsed time.
 */
#include "session/run_summary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace lumo {
namespace {

using std::chrono::milliseconds;

TEST(RunSummary, Wording) {
  struct Case {
    std::int64_t blocks, records;
    milliseconds elapsed;
    const char* text;
  };
  for (const Case& c : {
           // Seconds are rounded to one decimal, a half going up: 6849 ms gives 6.8, 6850 ms gives
           // 6.9 and 49 ms gives 0.0. A count of 1 takes the singular noun, 0 the plural.
           Case{40, 48, milliseconds(6849),
                "40 program blocks and 48 resource records written in 6.8 s."},
           Case{40, 0, milliseconds(6850),
                "40 program blocks and 0 resource records written in 6.9 s."},
           Case{1, 1, milliseconds(49), "1 program block and 1 resource record written in 0.0 s."},
           Case{1280, 336, milliseconds(125000),
                "1280 program blocks and 336 resource records written in 125.0 s."},
       }) {
    RunResult result;
    result.program_blocks = c.blocks;
    result.resource_records = c.records;
    result.elapsed = c.elapsed;
    EXPECT_EQ(SummaryText(result), c.text);
  }
}

}  // namespace
}  // namespace lumo
