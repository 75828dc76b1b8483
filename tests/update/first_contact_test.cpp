// The first contact with an instrument that runs its firmware instead of its
// bootloader (switched on normally), against the virtual instrument: the run
// asks the firmware with its identify sentence and nothing else, names the
// port and the version, gives the instrument's own two hint lines, and then
// either ends with its own state line or waits on that port until the pilot
// sets the instrument into programming mode (--programming-after).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "instrument/nmea.h"
#include "support/expected_log.h"
#include "support/hex_fixture.h"
#include "support/sim_update_run_fixture.h"
#include "update/update_run.h"

namespace lumo {
namespace {

using testing::HexText;
using testing::ProgramBytes;
using testing::ReadLines;
using Lines = std::vector<std::string>;

const char kFirmwareState[] =
    "The instrument was not touched: it runs its firmware. Set it into programming mode, then "
    "start again.";

struct ContactCase {
  const char* name;
  std::vector<std::string> sim_args;
  bool search;  // Autosearch over a missing port and the instrument's
  bool wait;    // RunRequest::wait_for_programming_mode
  bool completed;
};

class FirstContactTest : public testing::SimUpdateRunTest,
                         public ::testing::WithParamInterface<ContactCase> {};

TEST_P(FirstContactTest, FindsTheRunningFirmwareAndGuidesItIntoProgrammingMode) {
  const ContactCase& c = GetParam();
  std::vector<std::string> args = {"--firmware", "--fw-version", "4.1-7"};
  args.insert(args.end(), c.sim_args.begin(), c.sim_args.end());
  const std::string port = StartSim(args).Path();
  const std::string missing = folder_ / "ttyMISSING";
  Choose(c.search ? testing::Searching({missing, port}) : testing::OnPort(port));
  request_.wait_for_programming_mode = c.wait;
  const std::string file = folder_ / "fw.hex";
  testing::TempFolder::WriteFile(file, HexText({{0, ProgramBytes(512, 4)}}));

  const RunResult result = run_->Run(file, request_);
  EXPECT_EQ(result.completed, c.completed);
  if (c.search) {
    EXPECT_EQ(result.found_port, port);
  }

  const Lines told = {"The Lumo on " + port +
                          " runs its firmware (version 4.1-7); it must be in programming mode to "
                          "be updated.",
                      testing::kCableHint, testing::kRecoverHint};
  const Lines log = LogFrom("The Lumo on ");
  ASSERT_GE(log.size(), told.size()) << ::testing::PrintToString(display_.log);
  EXPECT_EQ(Lines(log.begin(), log.begin() + 3), told);
  // No cable line or time-out error before it: the firmware is the news.
  EXPECT_EQ(std::count_if(display_.log.begin(), display_.log.end(),
                          [](const std::string& line) { return line.rfind("Error:", 0) == 0; }),
            0);
  if (!c.wait) {
    EXPECT_EQ(log, (Lines{told[0], told[1], told[2], kFirmwareState}));
    EXPECT_EQ(result.stopped_at, StoppedAt::kBeforeConnection);
  } else {
    EXPECT_EQ(log[3], "Waiting for the instrument in programming mode on " + port + "...");
    EXPECT_EQ(log[4], "The instrument answers on " + port + ".");
    EXPECT_EQ(log[5], "Try to connect to port " + port);
    EXPECT_EQ(log[6], "Connected to Velmira Lumo.");
    EXPECT_EQ(display_.log.back(), kClosingLine);
    // Life in the wait: what it waits for and for how long.
    const Lines waited =
        display_.Events({"progress Waiting for the instrument in programming mode"});
    EXPECT_NE(std::find(waited.begin(), waited.end(),
                        "progress Waiting for the instrument in programming mode: 1 s"),
              waited.end())
        << ::testing::PrintToString(waited);
  }

  ASSERT_EQ(sim_->Stop(), 0);
  // While the firmware ran it got the identify sentence and nothing else
  // (the bootloader requests before it were no sentence to it).
  Lines sentences;
  for (const std::string& line : ReadLines(Transcript())) {
    if (line.rfind("firmware ", 0) == 0 && line.find('$') != std::string::npos) {
      sentences.push_back(line.substr(line.find('$')));
    }
  }
  const std::string identify = "$PVLMVID*" + NMEAChecksum("PVLMVID");
  if (!c.wait) {
    EXPECT_EQ(sentences, Lines{identify});
  } else {
    ASSERT_FALSE(sentences.empty());
    EXPECT_EQ(sentences.front(), identify);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Instruments, FirstContactTest,
    ::testing::Values(
        ContactCase{"NamedPort", {}, false, false, false},
        ContactCase{"Search", {}, true, false, false},
        ContactCase{
            "NamedPortThenProgrammingMode", {"--programming-after", "2"}, false, true, true},
        ContactCase{"SearchThenProgrammingMode", {"--programming-after", "2"}, true, true, true}),
    [](const ::testing::TestParamInfo<ContactCase>& info) { return info.param.name; });

// Abort ends the wait for programming mode: the instrument was not touched
// and still runs its firmware, which the state line says.
using AbortTheWaitTest = testing::SimUpdateRunTest;

TEST_F(AbortTheWaitTest, AbortEndsTheWaitForProgrammingMode) {
  const std::string port = StartSim({"--firmware"}).Path();
  Choose(testing::OnPort(port));
  request_.wait_for_programming_mode = true;
  control_.SetPump([this] {
    if (display_.log.back().rfind("Waiting for the instrument in programming mode", 0) == 0) {
      control_.RequestAbort();
    }
  });
  const std::string file = folder_ / "fw.hex";
  testing::TempFolder::WriteFile(file, HexText({{0, ProgramBytes(512, 4)}}));
  const RunResult result = run_->Run(file, request_);
  EXPECT_FALSE(result.completed);
  EXPECT_EQ(result.stopped_at, StoppedAt::kBeforeConnection);
  EXPECT_EQ(Lines(display_.log.end() - 3, display_.log.end()),
            (Lines{"Waiting for the instrument in programming mode on " + port + "...",
                   "Waiting for the instrument cancelled.", kFirmwareState}));
}

// Where neither the bootloader nor the firmware answers, nothing is claimed
// about the instrument: the time-out's lines as before.
using SilentPortTest = testing::SimUpdateRunTest;

TEST_F(SilentPortTest, ASilentPortIsNoRunningFirmware) {
  const std::string port = StartSim({"--silent-from-exchange", "1"}).Path();
  Choose(testing::OnPort(port));
  request_.wait_for_programming_mode = true;
  const std::string file = folder_ / "fw.hex";
  testing::TempFolder::WriteFile(file, HexText({{0, ProgramBytes(512, 4)}}));
  EXPECT_FALSE(run_->Run(file, request_).completed);
  EXPECT_EQ(LogFrom("Error:"),
            (Lines{"Error: Serial port time out error.", testing::kCableHint, testing::kRecoverHint,
                   "Not connected...", "The instrument is unchanged. Start again."}));
}

// The cable pulled out mid-programming (the instrument's end of the line
// gone, its node with it): the port's own error ends the exchange at once,
// not the reply time-outs, and the state line keeps the row of where the run
// stood but asks to reconnect the cable instead of "without disconnecting it".
using PulledCableTest = testing::SimUpdateRunTest;

TEST_F(PulledCableTest, ThePortsErrorEndsTheRunWithTheReconnectAdvice) {
  const std::string port = StartSim({"--baud", "19200"}).Path();
  Choose(testing::OnPort(port));
  Timing timing = Timing::Shortened(10);
  timing.frame_byte_timeout_ms = 7000;  // a time-out would show in its lines
  run_ = std::make_unique<UpdateRun>(port_, display_, control_, ReadFirmwareFile, timing);
  // A few blocks into the programming, the instrument's end goes away.
  bool pulled = false;
  control_.SetPump([&] {
    if (!pulled && display_.Events({"progress Writing memory address"}).size() == 4) {
      pulled = true;
      ::kill(sim_->Pid(), SIGKILL);
    }
  });
  const std::string file = folder_ / "fw.hex";
  testing::TempFolder::WriteFile(file, HexText({{0, ProgramBytes(16 * 256, 1)}}));
  EXPECT_FALSE(run_->Run(file, request_).completed);
  ASSERT_TRUE(pulled) << ::testing::PrintToString(display_.events);
  const Lines tail(display_.log.end() - 4, display_.log.end());
  EXPECT_NE(tail[0], "Error: Serial port time out error.");
  EXPECT_EQ(tail[0].rfind("Error: Serial port", 0), 0u) << tail[0];
  EXPECT_EQ(Lines(tail.begin() + 1, tail.end()),
            (Lines{testing::kCableHint, testing::kRecoverHint,
                   "The instrument's firmware is erased or partly written; the instrument stays "
                   "in programming mode and is not harmed. Reconnect the cable, then start the "
                   "update again."}));
}

}  // namespace
}  // namespace lumo
