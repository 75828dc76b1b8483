// What the operator reads of the bootloader's block reports: a line for each
// block that fails or differs, named by the operation, and the progress,
// whose percentage for the programming counts rows and so ends at 99 % for
// most images.
#include "update/block_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_display.h"

namespace lumo {
namespace {

using Lines = std::vector<std::string>;
using Kind = BlockReport::Kind;

// Shared by the write, read-back and read failures below. The lines expected for them hold only
// the operation and the address, so nothing of this code may show up in the log.
const BootloaderResult kTimedOut = BootloaderResult::PortError(9997);

// The operation picks the wording, not the kind alone: kDiffers gives one text from
// ProgrammingLines and another from ComparingLines. Addresses come out as six upper-case hex
// digits, 0x2A780 as 02A780.
TEST(BlockLinesTest, EachFailureHasTheLineOfItsOperation) {
  struct Case {
    const char* name;
    BlockReporter (*lines)(OperatorDisplay&);
    BlockReport report;
    std::string line;
  };
  const Case cases[] = {
      {"programming: differs", ProgrammingLines,
       BlockReport::Failed(Kind::kDiffers, 0x80,
                           BootloaderResult::Of(BootloaderResult::Outcome::kMismatch)),
       "Error: -12 verifying memory address: 000080"},
      {"programming: write", ProgrammingLines,
       BlockReport::Failed(Kind::kWriteFailed, 0, kTimedOut), "Writing memory address: 000000"},
      {"programming: read-back", ProgrammingLines,
       BlockReport::Failed(Kind::kReadBackFailed, 0x2A780, kTimedOut),
       "Verifying memory address: 02A780"},
      {"comparison: differs", ComparingLines,
       BlockReport::Failed(Kind::kDiffers, 0x200,
                           BootloaderResult::Of(BootloaderResult::Outcome::kMismatch)),
       "Memory differs from the file at address: 000200"},
      {"read", ReadingLines, BlockReport::Failed(Kind::kReadFailed, 0x100, kTimedOut),
       "Reading memory address: 000100"},
      {"short read", ReadingLines,
       BlockReport::Failed(Kind::kShortRead, 0x180,
                           BootloaderResult::Of(BootloaderResult::Outcome::kShortRead), 248),
       "The instrument sent 248 of 256 bytes from memory address: 000180"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RecordingDisplay display;
    c.lines(display)(c.report);
    // Compares the whole log, so a second line for the same failure would fail the case too.
    EXPECT_EQ(display.log, Lines{c.line});
    EXPECT_EQ(display.severities, std::vector<Severity>{Severity::kError});
    // A failure must leave the progress alone; even clearing it would add an entry here, since
    // ClearProgress goes through ShowProgress.
    EXPECT_TRUE(display.progress_history.empty());
  }
}

TEST(BlockLinesTest, ProgressNamesTheBlockAndCountsRowsWhenProgramming) {
  struct Case {
    const char* name;
    BlockReporter (*lines)(OperatorDisplay&);
    // At least 1: with 0 the size check below would pass and front() would then run on an empty
    // vector.
    int blocks;
    std::string first_line;
    Lines percentages;  // the first and the last
  };
  const Case cases[] = {
      // 16 rows a block: row 15 of 31 is 48 %, the last 100 %.
      {"programming two", ProgrammingLines, 2, "Writing memory address: 000000", {"48 %", "100 %"}},
      // 336 rows: the last is 335 * (100.0 / 335), just below 100, truncated.
      {"programming 21", ProgrammingLines, 21, "Writing memory address: 000000", {"4 %", "99 %"}},
      {"reading two", ReadingLines, 2, "Reading memory address: 000000", {"0 %", "100 %"}},
      {"comparing two", ComparingLines, 2, "Comparing memory address: 000000", {"0 %", "100 %"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each case, because the histories only grow, and declared before the reporter that
    // writes to it.
    testing::RecordingDisplay display;
    const BlockReporter report = c.lines(display);
    // The block number counts from 1, so the last of 21 reports is block 21 of 21, at address
    // 0xA00.
    for (int b = 0; b < c.blocks; ++b) report(BlockReport::Done(b * 0x80, b + 1, c.blocks));
    EXPECT_TRUE(display.log.empty());
    // One entry per block even where the percentage counts rows: 21 blocks give 21 entries, not
    // 336. ASSERT, as front() and back() below need entries.
    ASSERT_EQ(display.progress_history.size(), static_cast<std::size_t>(c.blocks));
    EXPECT_EQ(display.progress_history.front(), c.first_line);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((Lines{display.percentage_history.front(), display.percentage_history.back()}),
              c.percentages);
  }
}

}  // namespace
}  // namespace lumo
