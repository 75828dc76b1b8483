#include "update/show_error.h"

#include <gtest/gtest.h>

#include <variant>

#include "support/recording_display.h"

namespace lumo {
namespace {

const char* const kHint1 =
    "Please verify connection cable and set the instrument into firmware programming mode.";
const char* const kHint2 =
    "To recover the instrument from communication error occurred during firmware updating, "
    "press up and down arrows for four seconds and retry.";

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
  EXPECT_EQ(display.log, (std::vector<std::string>{GetParam().first_line, kHint1, kHint2}));
  EXPECT_TRUE(display.progress_history.empty());
  EXPECT_TRUE(display.percentage_history.empty());
}

Failure Port(int error) { return BootloaderResult::PortError(error); }
Failure Frame(FrameResult::Outcome outcome) {
  return BootloaderResult::Failed(FrameResult::Failure(outcome));
}
Failure Command(BootloaderResult::Outcome outcome) { return BootloaderResult::Of(outcome); }

INSTANTIATE_TEST_SUITE_P(
    EveryMessage, ShowErrorTest,
    ::testing::Values(
        Case{Port(1), "Error: Serial port is closed."},
        Case{Port(9991), "Error: Serial port is already open."},
        Case{Port(9992), "Error: Serial port is already in use."},
        Case{Port(9993), "Error: Serial port wrong parameter."},
        Case{Port(9994), "Error: Serial port not open"},
        Case{Port(9995), "Error: Serial port no device answer."},
        Case{Port(9996), "Error: Serial port max buffer error."},
        Case{Port(9997), "Error: Serial port time out error."},
        Case{Port(9998), "Error: Serial port not read."},
        Case{Port(9999), "Error: Serial port frame error."},
        Case{Port(10000), "Error: Serial port over run error."},
        Case{Port(10001), "Error: Serial port receive over error."},
        Case{Port(10002), "Error: Serial port receive parity error."},
        Case{Port(10003), "Error: Serial port trasmit full error."},
        Case{SentenceResult::PortError(9997), "Error: Serial port time out error."},
        Case{SentenceResult::PortError(1), "Error: Serial port is closed."},
        Case{SentenceResult::BadReply(), "Error: NMEA parse checksum error."},
        // A request refused before it went out reads as the port's refusal.
        Case{Command(BootloaderResult::Outcome::kRefused), "Error: Serial port wrong parameter."},
        // Spoiled replies, other outcomes and OS errors.
        Case{Frame(FrameResult::Outcome::kDleTimeout), "Error: Serial port unknow error."},
        Case{Frame(FrameResult::Outcome::kTooLong), "Error: Serial port unknow error."},
        Case{Frame(FrameResult::Outcome::kBadChecksum), "Error: Serial port unknow error."},
        Case{Command(BootloaderResult::Outcome::kShortRead), "Error: Serial port unknow error."},
        Case{Command(BootloaderResult::Outcome::kMismatch), "Error: Serial port unknow error."},
        Case{Port(2), "Error: Serial port unknow error."},
        Case{SentenceResult::PortError(5), "Error: Serial port unknow error."},
        Case{Port(10099), "Error: Serial port unknow error."}));

}  // namespace
}  // namespace lumo
