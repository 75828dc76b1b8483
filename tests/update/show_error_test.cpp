// The messages that can go wrong: failures that read alike, texts that are
// easy to "correct", and failures that have no line of their own. Every case
// writes its first line and the two hints, nothing else.
#include "update/show_error.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>

#include "support/expected_log.h"
#include "support/recording_display.h"

namespace lumo {
namespace {

using testing::kCableHint;
using testing::kRecoverHint;

// Each layer's failure, as ShowError receives it.
using Failure = std::variant<BootloaderResult, SentenceResult>;

struct Case {
  Failure failure;
  const char* first_line;
};

class ShowErrorTest : public ::testing::TestWithParam<Case> {};

TEST_P(ShowErrorTest, WritesFirstLineThenBothHints) {
  testing::RecordingDisplay display;
  std::visit([&display](const auto& failure) { ShowError(display, failure); }, GetParam().failure);
  EXPECT_EQ(display.log,
            (std::vector<std::string>{GetParam().first_line, kCableHint, kRecoverHint}));
  EXPECT_TRUE(display.progress_history.empty());
  EXPECT_TRUE(display.percentage_history.empty());
}

constexpr char kUnknown[] = "Error: Serial port unknow error.";

Failure Port(int error) { return BootloaderResult::PortError(error); }
Failure Frame(FrameResult::Outcome outcome) {
  return BootloaderResult::Failed(FrameResult::Failure(outcome));
}
Failure Command(BootloaderResult::Outcome outcome) { return BootloaderResult::Of(outcome); }

INSTANTIATE_TEST_SUITE_P(
    WhatCanGoWrong, ShowErrorTest,
    ::testing::Values(
        // Error number 1 (EPERM) has always read as a closed port.
        Case{Port(1), "Error: Serial port is closed."},
        // Owned by another process reads "already open"; the port object
        // already open reads "already in use".
        Case{Port(9991), "Error: Serial port is already open."},
        Case{Port(9992), "Error: Serial port is already in use."},
        // The failure operators meet most, from either protocol.
        Case{Port(9997), "Error: Serial port time out error."},
        Case{SentenceResult::PortError(9997), "Error: Serial port time out error."},
        // Texts as operators know them: no full stop, "trasmit".
        Case{Port(9994), "Error: Serial port not open"},
        Case{Port(10003), "Error: Serial port trasmit full error."},
        // The one line that is not the port's.
        Case{SentenceResult::BadReply(), "Error: NMEA parse checksum error."},
        // A request refused before it went out reads as the port's refusal.
        Case{Command(BootloaderResult::Outcome::kRefused), "Error: Serial port wrong parameter."},
        // Spoiled replies and the bootloader's own outcomes have no line of
        // their own.
        Case{Frame(FrameResult::Outcome::kDleTimeout), kUnknown},
        Case{Frame(FrameResult::Outcome::kTooLong), kUnknown},
        Case{Frame(FrameResult::Outcome::kBadChecksum), kUnknown},
        Case{Command(BootloaderResult::Outcome::kShortRead), kUnknown},
        Case{Command(BootloaderResult::Outcome::kMismatch), kUnknown},
        // Operating-system error numbers, and the numbers just outside the
        // port's own (10099 was once the sentence code's number).
        Case{Port(2), kUnknown}, Case{SentenceResult::PortError(5), kUnknown},
        Case{Port(9990), kUnknown}, Case{Port(10004), kUnknown}, Case{Port(10099), kUnknown}));

// Each point a run can stop at has a line of its own, so the operator can
// tell them apart; a notice while the instrument is as it was, an error once
// its memory was touched.
TEST(StateLineTest, EveryPointHasItsOwnLineAndSeverity) {
  const struct {
    StoppedAt point;
    Severity severity;
  } cases[] = {
      {StoppedAt::kBeforeConnection, Severity::kNotice}, {StoppedAt::kConnected, Severity::kNotice},
      {StoppedAt::kProgramming, Severity::kError},       {StoppedAt::kRestart, Severity::kError},
      {StoppedAt::kResources, Severity::kError},         {StoppedAt::kReset, Severity::kError}};
  std::set<std::string> lines;
  for (const auto& c : cases) {
    const std::string line = StateLine(c.point);
    EXPECT_EQ(line, testing::ExpectedStateLine(c.point));
    EXPECT_TRUE(lines.insert(line).second) << line;
    EXPECT_EQ(StateSeverity(c.point), c.severity) << line;
  }
  // A cause that changes the advice has a line of its own, as spelled out;
  // none tells the operator to keep a cable connected that is gone, or adds
  // a way to restart the instrument other than its own.
  auto own_line = [&lines](StoppedAt point, StopCause cause) {
    const std::string line = StateLine(point, cause);
    EXPECT_EQ(line, testing::ExpectedStateLine(point, cause));
    EXPECT_TRUE(lines.insert(line).second) << line;
  };
  for (StopCause cause : {StopCause::kPortBusy, StopCause::kPortDenied, StopCause::kNoPortPresent,
                          StopCause::kFirmwareRuns}) {
    own_line(StoppedAt::kBeforeConnection, cause);
  }
  for (const auto& c : cases) {
    if (c.point != StoppedAt::kBeforeConnection) own_line(c.point, StopCause::kPortGone);
    EXPECT_EQ(std::string(StateLine(c.point, StopCause::kPortGone)).find("without disconnecting"),
              std::string::npos);
    for (StopCause cause : {StopCause::kOther, StopCause::kAborted, StopCause::kPortGone}) {
      EXPECT_EQ(std::string(StateLine(c.point, cause)).find("off and on"), std::string::npos);
    }
  }
  own_line(StoppedAt::kReset, StopCause::kAborted);
}

}  // namespace
}  // namespace lumo
