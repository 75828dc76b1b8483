#include "update/show_error.h"

#include <gtest/gtest.h>

#include "support/recording_display.h"

namespace lumo {
namespace {

const char* const kHint1 =
    "Please verify connection cable and set the instrument into firmware programming mode.";
const char* const kHint2 =
    "To recover the instrument from communication error occurred during firmware updating, "
    "press up and down arrows for four seconds and retry.";

struct Case {
  ResultCode code;
  const char* first_line;
};

class ShowErrorTest : public ::testing::TestWithParam<Case> {};

TEST_P(ShowErrorTest, WritesFirstLineThenBothHints) {
  testing::RecordingDisplay display;
  ShowError(display, GetParam().code);
  EXPECT_EQ(display.log, (std::vector<std::string>{GetParam().first_line, kHint1, kHint2}));
  EXPECT_TRUE(display.progress_history.empty());
  EXPECT_TRUE(display.percentage_history.empty());
}

INSTANTIATE_TEST_SUITE_P(EveryMessage, ShowErrorTest,
                         ::testing::Values(Case{-1, "Error: Serial port is closed."},
                                           Case{-9991, "Error: Serial port is already open."},
                                           Case{-9992, "Error: Serial port is already in use."},
                                           Case{-9993, "Error: Serial port wrong parameter."},
                                           Case{-9994, "Error: Serial port not open"},
                                           Case{-9995, "Error: Serial port no device answer."},
                                           Case{-9996, "Error: Serial port max buffer error."},
                                           Case{-9997, "Error: Serial port time out error."},
                                           Case{-9998, "Error: Serial port not read."},
                                           Case{-9999, "Error: Serial port frame error."},
                                           Case{-10000, "Error: Serial port over run error."},
                                           Case{-10001, "Error: Serial port receive over error."},
                                           Case{-10002, "Error: Serial port receive parity error."},
                                           Case{-10003, "Error: Serial port trasmit full error."},
                                           Case{-10099, "Error: NMEA parse checksum error."},
                                           // Frame failures, OS errors and codes no caller passes.
                                           Case{-2, "Error: Serial port unknow error."},
                                           Case{-3, "Error: Serial port unknow error."},
                                           Case{-4, "Error: Serial port unknow error."},
                                           Case{-5, "Error: Serial port unknow error."},
                                           Case{-13, "Error: Serial port unknow error."},
                                           Case{0, "Error: Serial port unknow error."},
                                           Case{9997, "Error: Serial port unknow error."}));

}  // namespace
}  // namespace lumo
