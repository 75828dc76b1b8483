// The messages that can go wrong: codes whose numbers mean something else
// elsewhere, texts that are easy to "correct", and codes that have no line of
// their own. Every case writes its first line and the two hints, nothing else.
#include "update/show_error.h"

#include <gtest/gtest.h>

#include "support/expected_log.h"
#include "support/recording_display.h"

namespace lumo {
namespace {

using testing::kCableHint;
using testing::kRecoverHint;

struct Case {
  ResultCode code;
  const char* first_line;
};

class ShowErrorTest : public ::testing::TestWithParam<Case> {};

TEST_P(ShowErrorTest, WritesFirstLineThenBothHints) {
  testing::RecordingDisplay display;
  ShowError(display, GetParam().code);
  EXPECT_EQ(display.log,
            (std::vector<std::string>{GetParam().first_line, kCableHint, kRecoverHint}))
      << GetParam().code;
  EXPECT_TRUE(display.progress_history.empty());
  EXPECT_TRUE(display.percentage_history.empty());
}

constexpr char kUnknown[] = "Error: Serial port unknow error.";

const Case kCases[] = {
    // -1 is any stage's failure, yet it reads as a closed port.
    {-1, "Error: Serial port is closed."},
    // Owned by another process reads "already open"; the port object
    // already open reads "already in use".
    {-9991, "Error: Serial port is already open."},
    {-9992, "Error: Serial port is already in use."},
    // The failure operators meet most.
    {-9997, "Error: Serial port time out error."},
    // Texts as operators know them: no full stop, "trasmit".
    {-9994, "Error: Serial port not open"},
    {-10003, "Error: Serial port trasmit full error."},
    // The one line that is not the port's, far from the port's codes.
    {-10099, "Error: NMEA parse checksum error."},
    // Frame failures share the unknown line, and so do codes whose numbers
    // mean other things elsewhere: -3 and -4 are file-check codes too, -12
    // the bootloader's verify mismatch, -13 both a short read and EACCES.
    {-2, kUnknown},
    {-3, kUnknown},
    {-4, kUnknown},
    {-12, kUnknown},
    {-13, kUnknown},
    // An operating-system error number.
    {-5, kUnknown},
    {-16, kUnknown},
    // Just outside the port's own codes, beside the sentence code, the port
    // code without its sign, and success.
    {-9990, kUnknown},
    {-10004, kUnknown},
    {-10098, kUnknown},
    {9997, kUnknown},
    {0, kUnknown},
};

INSTANTIATE_TEST_SUITE_P(WhatCanGoWrong, ShowErrorTest, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace lumo
