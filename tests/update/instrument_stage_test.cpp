// The instrument stage against the virtual instrument's firmware mode over a
// real pseudo-terminal; every test compares the whole log.
#include "update/instrument_stage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "serial/system/system_serial_port.h"
#include "support/expected_log.h"
#include "support/firmware_line.h"
#include "support/recording_display.h"

namespace lumo {
namespace {

using Log = std::vector<std::string>;
using sim::FirmwareOptions;
using sim::RecordedWrite;
using testing::Concat;
using testing::kCableHint;
using testing::kRecoverHint;

// Starts each log that UpdateResources is expected to leave; the blank entry is a log line of its
// own.
const Log kCheck = {"Resources version check... ", " "};
// Expected only where the stage ends with kDone. A failed or aborted run, or one whose reset is
// not answered, must stop short of these lines, because they tell the user to disconnect.
const Log kClosing = {"Device resources programming finished.", " ",
                      "Update completed. Please disconnect your device.",
                      "Now you can close Lumoloader."};

Log Found(const std::string& version) { return {"Model found: Lumo  Version: " + version, " "}; }

// A record: address, then 16 bytes; the first two are the given ones, the
// rest count up from `fill`.
Row Record(unsigned address, unsigned first = 0x0F, unsigned second = 0x00, unsigned fill = 0) {
  Row row;
  row.address = address;
  // The first two bytes carry the resource version, low byte first: the defaults 0x0F and 0x00
  // read as 15, and 0xFF with 0xFF as 65535.
  row.bytes[0] = static_cast<std::uint8_t>(first);
  row.bytes[1] = static_cast<std::uint8_t>(second);
  for (unsigned i = 2; i < 16; ++i) row.bytes[i] = static_cast<std::uint8_t>(fill + i);
  return row;
}

// `count` records from 056000 on, 16 bytes apart, resource version 15.
std::vector<Row> Records(std::size_t count) {
  std::vector<Row> rows;
  // The index is also the fill, so neighbouring records differ in their data and a swapped or
  // repeated write would show. Even the 98th record, at 0x056610, still lies in block 86.
  for (std::size_t i = 0; i < count; ++i) {
    rows.push_back(
        Record(0x056000 + 16 * static_cast<unsigned>(i), 0x0F, 0x00, static_cast<unsigned>(i)));
  }
  return rows;
}

// Splits each address the way the write sentence carries it: 4096 bytes to a block, the block
// number kept to 0..255, the rest as offset. 0x05F010 gives block 95, offset 16.
std::vector<RecordedWrite> ExpectedWrites(const std::vector<Row>& rows) {
  std::vector<RecordedWrite> writes;
  for (const Row& row : rows) {
    writes.push_back({1, static_cast<int>(row.address / 4096 % 256),
                      static_cast<int>(row.address % 4096), 16, RowDigits(row)});
  }
  return writes;
}

// Each Run gets a new instrument line and a new stage, but display_ and control_ live as long as
// the test. A test that calls Run more than once must therefore clear the display itself, and any
// abort too.
class InstrumentStageTest : public ::testing::Test {
 protected:
  // Replies that do come arrive at once; the real waits are only an upper
  // bound. Tests of silence use short waits.
  StageResult Run(const std::vector<Row>& records, bool full_update, FirmwareOptions options = {},
                  Timing timing = Timing{}) {
    // On a second Run the port is still open on the previous line, so it is closed before that
    // line is destroyed by the assignment below.
    port_.ClosePort();
    line_ = std::make_unique<testing::FirmwareLine>(std::move(options));
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(line_->Ok());
    port_.OpenPort(line_->PortName());
    port_.ConfigurePort(115200);
    EXPECT_EQ(port_.LastErrorCode(), 0);
    InstrumentStage stage(port_, display_, control_, timing);
    return stage.UpdateResources(records, full_update);
  }

  static Timing Short() { return Timing::Shortened(60); }

  // Declared before port_ and so destroyed after it: the instrument's end outlives the port opened
  // on it.
  std::unique_ptr<testing::FirmwareLine> line_;
  SystemSerialPort port_;
  testing::RecordingDisplay display_;
  RunControl control_;
};

TEST_F(InstrumentStageTest, EqualVersionsWriteNothingButResetAndClose) {
  FirmwareOptions options;
  // The second word, 15, equals the version in the records' first two bytes. With full_update
  // false that is what makes the stage skip the writes; the reset is sent all the same.
  options.version = "3.2-15";
  EXPECT_EQ(Run(Records(3), false, options), StageResult::kDone);
  EXPECT_EQ(display_.log, Concat({kCheck, Found("3.2-15"), {"Resources version OK. "}, kClosing}));
  EXPECT_TRUE(line_->Writes().empty());
  EXPECT_EQ(line_->ResetCount(), 1);
  EXPECT_EQ(display_.progress, "");
  EXPECT_EQ(display_.percentage, "");
}

TEST_F(InstrumentStageTest, FullUpdateOrOtherVersionWritesEveryRecordInOrder) {
  struct Case {
    std::string version;
    bool full_update;
  };
  // The first case has equal versions, so only the flag causes the writing. In the second the
  // instrument's 16 is above the file's 15 and is still overwritten: the versions are compared for
  // equality, not for age.
  const Case cases[] = {{"3.2-15", true}, {"3.2-16", false}, {"3.2-14", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    display_ = {};
    FirmwareOptions options;
    options.version = c.version;
    std::vector<Row> records = Records(3);
    EXPECT_EQ(Run(records, c.full_update, options), StageResult::kDone);
    EXPECT_EQ(display_.log,
              Concat({kCheck, Found(c.version), {"Resources programming..."}, kClosing}));
    EXPECT_EQ(line_->Writes(), ExpectedWrites(records));
    EXPECT_EQ(line_->ResetCount(), 1);
    // Progress is shown once per record and then cleared, which is the empty last entry. With
    // three records the percentage step is 100 / 2, hence 0, 50 and 100.
    EXPECT_EQ(display_.progress_history,
              (Log{"Writing resource block: 86 byte: 0", "Writing resource block: 86 byte: 16",
                   "Writing resource block: 86 byte: 32", ""}));
    EXPECT_EQ(display_.percentage_history, (Log{"0 %", "50 %", "100 %", ""}));
  }
}

TEST_F(InstrumentStageTest, BlockAndOffsetComeFromTheAddress) {
  // The addresses have gaps and change block, so a stage that merely counted on from the first
  // record would fail. The last one is the final 16 bytes of block 255: 4080 + 16 = 4096.
  std::vector<Row> records = {Record(0x056000), Record(0x05F010), Record(0x0FFFF0)};
  EXPECT_EQ(Run(records, true), StageResult::kDone);
  EXPECT_EQ(display_.progress_history,
            (Log{"Writing resource block: 86 byte: 0", "Writing resource block: 95 byte: 16",
                 "Writing resource block: 255 byte: 4080", ""}));
  std::vector<RecordedWrite> writes = line_->Writes();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[1], (RecordedWrite{1, 95, 16, 16, RowDigits(records[1])}));
  EXPECT_EQ(writes[2].block, 255);
  EXPECT_EQ(writes[2].offset, 4080);
}

TEST_F(InstrumentStageTest, PercentageRunsFromZeroToTheTruncatedLastStep) {
  struct Case {
    std::size_t records;
    Log percentages;
  };
  Log ninety_eight;
  // Integer division truncates as the display does: index 1 gives 100 / 97 = 1 and index 96 gives
  // 9600 / 97 = 98. The last step is added by hand because the exact quotient would be 100.
  for (int i = 0; i < 97; ++i) ninety_eight.push_back(std::to_string(i * 100 / 97) + " %");
  ninety_eight.push_back("99 %");  // 97 * (100.0 / 97) is just below 100
  const Case cases[] = {
      {1, {"100 %"}},
      {2, {"0 %", "100 %"}},
      {3, {"0 %", "50 %", "100 %"}},
      {98, ninety_eight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    display_ = {};
    EXPECT_EQ(Run(Records(c.records), true), StageResult::kDone);
    Log expected = c.percentages;
    expected.push_back("");
    EXPECT_EQ(display_.percentage_history, expected);
    EXPECT_EQ(line_->Writes().size(), c.records);
  }
}

TEST_F(InstrumentStageTest, FailedRecordEndsTheStageWithoutReset) {
  FirmwareOptions options;
  options.bad_checksum_reply = 4;  // identify, two good writes, then the third
  EXPECT_EQ(Run(Records(5), true, options), StageResult::kFailed);
  EXPECT_EQ(display_.log, Concat({kCheck,
                                  Found("3.2-15"),
                                  {"Resources programming...", "Error: NMEA parse checksum error.",
                                   kCableHint, kRecoverHint, "Failed to write device..."}}));
  // The third write reached the instrument and is recorded, only its reply was bad. The two
  // records after it are not sent, and neither is the reset.
  EXPECT_EQ(line_->Writes().size(), 3u);
  EXPECT_EQ(line_->ResetCount(), 0);
  EXPECT_EQ(display_.progress, "");
  EXPECT_EQ(display_.percentage, "");
}

TEST_F(InstrumentStageTest, AbortSeenAtARecordSendsNothingMore) {
  for (int k : {1, 3}) {
    SCOPED_TRACE(k);
    display_ = {};
    // The abort requested in the previous pass is still set in control_ and would end this run too
    // early.
    control_.ClearAbort();
    // Once k - 1 records are written: before the k-th, or in the wait for
    // the reply to the (k - 1)-th.
    control_.SetPump([&] {
      // The pump can run before anything is logged, so the log is checked before back(). Records
      // appear as progress and not in the log, so this line stays last while they are written; for
      // k = 3 the abort comes once two writes are in.
      if (!display_.log.empty() && display_.log.back() == "Resources programming..." &&
          line_->Writes().size() + 1 >= static_cast<std::size_t>(k)) {
        control_.RequestAbort();
      }
    });
    std::vector<Row> records = Records(4);
    EXPECT_EQ(Run(records, true), StageResult::kAborted);
    EXPECT_EQ(
        display_.log,
        Concat({kCheck, Found("3.2-15"), {"Resources programming...", "Operation aborted..."}}));
    EXPECT_EQ(line_->Writes().size(), static_cast<std::size_t>(k - 1));
    EXPECT_EQ(line_->ResetCount(), 0);
    // Left for the run's clean-up.
    EXPECT_EQ(display_.progress_history.size(), static_cast<std::size_t>(k - 1));
  }
}

TEST_F(InstrumentStageTest, NoVersionTextEndsTheStage) {
  FirmwareOptions silent;
  silent.silent_from_reply = 1;
  EXPECT_EQ(Run(Records(2), true, silent, Short()), StageResult::kFailed);
  EXPECT_EQ(display_.log, Concat({kCheck,
                                  {"Error: Serial port time out error.", kCableHint, kRecoverHint,
                                   "Unable to connect to device with Velmira protocol."}}));

  display_ = {};
  // Here the instrument does answer, but with an empty version. The model line is logged and the
  // stage fails without an error line; full_update does not make it write blindly.
  FirmwareOptions empty_version;
  empty_version.version = "";
  EXPECT_EQ(Run(Records(2), true, empty_version), StageResult::kFailed);
  EXPECT_EQ(display_.log, Concat({kCheck, Found("")}));

  EXPECT_TRUE(line_->Writes().empty());
  EXPECT_EQ(line_->ResetCount(), 0);
}

TEST_F(InstrumentStageTest, FailedResetAfterAllRecordsSkipsTheClosingLines) {
  FirmwareOptions options;
  options.version = "3.2-16";
  options.silent_from_reply = 4;  // identify, two writes, then the reset
  Timing timing;
  // Only the wait for the reset's reply is shortened, since only that reply is missing. The
  // identify and write waits keep their full length, so a slow machine does not fail them.
  timing.reset_timeout_ms = Short().reset_timeout_ms;
  EXPECT_EQ(Run(Records(2), false, options, timing), StageResult::kFailed);
  EXPECT_EQ(display_.log,
            Concat({kCheck,
                    Found("3.2-16"),
                    {"Resources programming...", "Error: Serial port time out error.", kCableHint,
                     kRecoverHint,
                     "Unable to reset device please press up and down arrow to manual device "
                     "reset."}}));
  EXPECT_EQ(line_->Writes().size(), 2u);
}

TEST_F(InstrumentStageTest, InstrumentResourceVersionIsTheSecondWord) {
  struct Case {
    std::string version;
    unsigned resource_version;
  };
  // Words are separated by hyphens and empty ones are skipped: "-15-16" has the words 15 and 16,
  // so 16 counts. The first word need not be a number, a third is ignored, and 65535 is the most
  // that two bytes hold.
  const Case cases[] = {
      {"15-16", 16}, {"-15-16", 16}, {"--x-16", 16}, {"2.1-15-3", 15}, {"1-65535", 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    display_ = {};
    FirmwareOptions options;
    options.version = c.version;
    // The record gets the expected number, so "Resources version OK." appears only if the stage
    // read that same number from the text.
    std::vector<Row> records = {
        Record(0x056000, c.resource_version & 0xFF, c.resource_version >> 8)};
    EXPECT_EQ(Run(records, false, options), StageResult::kDone);
    EXPECT_EQ(display_.log,
              Concat({kCheck, Found(c.version), {"Resources version OK. "}, kClosing}));
  }
}

TEST_F(InstrumentStageTest, VersionTextWithoutANumberRewritesTheResources) {
  // "2.1" and "---" have no second word, and "2.1-15x" does not pass as 15 although the records
  // hold 15. An unreadable version counts as different, so the stage writes without full_update
  // and still ends with kDone.
  for (std::string version : {"2.1", "2.1-beta", "2.1-15x", "---"}) {
    SCOPED_TRACE(version);
    display_ = {};
    FirmwareOptions options;
    options.version = version;
    std::vector<Row> records = Records(2);
    EXPECT_EQ(Run(records, false, options), StageResult::kDone);
    EXPECT_EQ(display_.log,
              Concat({kCheck,
                      Found(version),
                      {"Unable to read device resources version.", "Resources programming..."},
                      kClosing}));
    EXPECT_EQ(line_->Writes(), ExpectedWrites(records));
  }
}

// The reset needs no identify exchange before it, and success logs nothing.
TEST_F(InstrumentStageTest, ResetDeviceAlone) {
  line_ = std::make_unique<testing::FirmwareLine>();
  port_.OpenPort(line_->PortName());
  InstrumentStage stage(port_, display_, control_);
  EXPECT_EQ(stage.ResetDevice(), StageResult::kDone);
  EXPECT_EQ(line_->ResetCount(), 1);
  EXPECT_TRUE(display_.log.empty());
}

}  // namespace
}  // namespace lumo
