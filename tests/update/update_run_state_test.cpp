// The line that closes every run that did not complete: for each point a run
// can stop at, a failure and an Abort that stop it there, against the virtual
// instrument. The log ends with the stage's own lines, then the state line
// for that point with its severity; after an Abort no sentence goes out, so
// the instrument never gets a reset it was not sent before the Abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "files/firmware_file_reader.h"
#include "support/expected_log.h"
#include "support/hex_fixture.h"
#include "support/sim_update_run_fixture.h"
#include "update/show_error.h"
#include "update/update_run.h"

namespace lumo {
namespace {

using testing::OnPort;
using testing::Searching;

using testing::ExpectedStateLine;
using testing::HexText;
using testing::kSample;
using testing::ProgramBytes;
using testing::ReadLines;
using Lines = std::vector<std::string>;

// A firmware file with program data only: after the restart the run sends
// the reset straight away.
const std::string kProgramOnly = "program-only";
const std::string kInvalid = "invalid";

struct StateCase {
  const char* name;
  std::vector<std::string> sim_args;
  std::string file;  // kSample, kProgramOnly or kInvalid
  // Abort: set at every pump once this line was logged (and, with
  // `after_write`, 200 ms after the port wrote a byte after it: the
  // instrument has read what was sent by then), as the command-line tool
  // raises it again at every pump after Ctrl+C. Empty: no Abort, the run
  // fails by itself.
  std::string abort_after;
  bool after_write;
  StoppedAt stopped;
  StopCause cause;
  Lines tail;  // the last lines before the state line
  bool reset_sent;
};

class UpdateRunStateTest : public testing::SimUpdateRunTest,
                           public ::testing::WithParamInterface<StateCase> {};

TEST_P(UpdateRunStateTest, EndsWithTheLineForWhereItStopped) {
  const StateCase& c = GetParam();
  const std::string port = StartSim(c.sim_args).Path();
  Choose(OnPort(port));
  // With an Abort, the real reply times, so that only a wait that watches
  // for Abort ends before them; the pauses stay short, the restart wait long
  // enough that an Abort seen only after it would leave other lines.
  Timing timing = Timing::Shortened(10);
  if (!c.abort_after.empty()) {
    timing = Timing{};
    timing.port_pause_ms = 25;
    timing.restart_wait_ms = 300;
  }
  run_ = std::make_unique<UpdateRun>(port_, display_, control_, ReadFirmwareFile, timing);

  using Clock = std::chrono::steady_clock;
  bool line_seen = false;
  std::optional<Clock::time_point> written;
  display_.on_log = [&](const std::string& text) {
    if (!c.abort_after.empty() && text.rfind(c.abort_after, 0) == 0) line_seen = true;
  };
  port_.SetStatusHook([&](PortStatus reason, int) {
    if (reason == PortStatus::kWriteCount && line_seen && !written) written = Clock::now();
  });
  control_.SetPump([&] {
    const bool waited = written && Clock::now() - *written > std::chrono::milliseconds(200);
    if (line_seen && (waited || !c.after_write)) control_.RequestAbort();
  });

  std::string file = kSample;
  if (c.file == kProgramOnly) file = folder_.Write("fw.hex", HexText({{0, ProgramBytes(512, 4)}}));
  if (c.file == kInvalid) file = folder_.Write("fw.hex", ":0400000001020304F3\r\n:00000001FF\r\n");
  const RunResult result = run_->Run(file, request_);
  EXPECT_FALSE(result.completed);
  EXPECT_EQ(result.stopped_at, c.stopped);

  const Lines& log = display_.log;
  ASSERT_GT(log.size(), c.tail.size());
  EXPECT_EQ(Lines(log.end() - 1 - c.tail.size(), log.end() - 1), c.tail);
  EXPECT_EQ(log.back(), ExpectedStateLine(c.stopped, c.cause));
  // A notice while the instrument is as it was, an error once it was touched.
  EXPECT_EQ(display_.severities.back(),
            c.stopped <= StoppedAt::kConnected ? Severity::kNotice : Severity::kError);
  EXPECT_EQ(std::count(log.begin(), log.end(), ExpectedStateLine(c.stopped, c.cause)), 1);
  EXPECT_FALSE(port_.PortIsOpen());

  ASSERT_EQ(sim_->Stop(), 0);
  const Lines transcript = ReadLines(Transcript());
  EXPECT_EQ(
      std::any_of(transcript.begin(), transcript.end(),
                  [](const std::string& line) { return line.rfind("firmware $PVLMRST", 0) == 0; }),
      c.reset_sent);
}

const Lines kUnableToConnect = {"Error: Serial port time out error.", testing::kCableHint,
                                testing::kRecoverHint,
                                "Unable to connect to device with Velmira protocol."};

INSTANTIATE_TEST_SUITE_P(
    EveryPoint, UpdateRunStateTest,
    ::testing::Values(
        // Before the port opened.
        StateCase{
            "InvalidFile",
            {},
            kInvalid,
            "",
            false,
            StoppedAt::kBeforeConnection,
            StopCause::kOther,
            {"Invalid HEX file...", "Line 1: the checksum does not match (found F3, expected F2)."},
            false},
        StateCase{"AbortBeforeAnythingWasSent",
                  {},
                  kProgramOnly,
                  "Decoding HEX file...",
                  false,
                  StoppedAt::kBeforeConnection,
                  StopCause::kAborted,
                  {"Operation aborted..."},
                  false},
        // Connected, nothing erased.
        StateCase{"OtherDevice",
                  {"--identity", "1234"},
                  kSample,
                  "",
                  false,
                  StoppedAt::kConnected,
                  StopCause::kOther,
                  {"Unknown device", "Not connected..."},
                  false},
        // An instrument that runs its firmware answers no bootloader request.
        StateCase{"AbortWhileConnectingToRunningFirmware",
                  {"--firmware"},
                  kSample,
                  "Try to connect to port ",
                  true,
                  StoppedAt::kConnected,
                  StopCause::kAborted,
                  {"Operation aborted..."},
                  false},
        // Erase, programming, verify.
        StateCase{"VerifyError",
                  {"--mismatch-address", "1024"},
                  kSample,
                  "",
                  false,
                  StoppedAt::kProgramming,
                  StopCause::kOther,
                  {"Error: -12 verifying memory address: 000400", "Verify error received..."},
                  false},
        StateCase{"AbortDuringProgramming",
                  {},
                  kSample,
                  "Programming...",
                  false,
                  StoppedAt::kProgramming,
                  StopCause::kAborted,
                  {"Programming...", "Operation aborted..."},
                  false},
        // After verify-OK, before the firmware answered.
        StateCase{"FirmwareMute",
                  {"--fw-mute"},
                  kSample,
                  "",
                  false,
                  StoppedAt::kRestart,
                  StopCause::kOther,
                  kUnableToConnect,
                  false},
        StateCase{"AbortInTheRestartWait",
                  {},
                  kSample,
                  "PLEASE WAIT. Do not disconnect the device.",
                  false,
                  StoppedAt::kRestart,
                  StopCause::kAborted,
                  {"PLEASE WAIT. Do not disconnect the device.", " ", "Operation aborted..."},
                  false},
        // The resource records: the first one written, the second unanswered.
        StateCase{"ResourceWriteUnanswered",
                  {"--fw-silent-from", "3"},
                  kSample,
                  "",
                  false,
                  StoppedAt::kResources,
                  StopCause::kOther,
                  {"Error: Serial port time out error.", testing::kCableHint, testing::kRecoverHint,
                   "Failed to write device..."},
                  false},
        StateCase{"AbortWhileAResourceReplyIsAwaited",
                  {"--fw-silent-from", "2"},
                  kSample,
                  "Resources programming...",
                  true,
                  StoppedAt::kResources,
                  StopCause::kAborted,
                  {"Resources programming...", "Operation aborted..."},
                  false},
        // The reset sent (sentence 50: the identify and 48 records before
        // it), its reply never received.
        StateCase{"ResetUnanswered",
                  {"--fw-silent-from", "50"},
                  kSample,
                  "",
                  false,
                  StoppedAt::kReset,
                  StopCause::kOther,
                  {"Error: Serial port time out error.", testing::kCableHint, testing::kRecoverHint,
                   "Unable to reset device please press up and down arrow to manual device "
                   "reset."},
                  true},
        StateCase{"AbortWhileTheResetReplyIsAwaited",
                  {"--fw-mute"},
                  kProgramOnly,
                  "PLEASE WAIT. Do not disconnect the device.",
                  true,
                  StoppedAt::kReset,
                  StopCause::kAborted,
                  {"Operation aborted..."},
                  true}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return info.param.name; });

}  // namespace
}  // namespace lumo
