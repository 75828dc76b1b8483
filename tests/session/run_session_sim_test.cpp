// Whole sessions against the virtual instrument: the run on the session's own
// thread, its lines on every display bound, the summary from what the run
// counted, and the trace's lines as notices after their stderr copy.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "files/firmware_file_reader.h"
#include "serial/system/system_serial_port.h"
#include "session/run_session.h"
#include "session/run_trace.h"
#include "support/expected_log.h"
#include "support/memory_settings.h"
#include "support/recording_display.h"
#include "support/sim_process.h"

namespace lumo {
namespace {

using testing::kSample;
using testing::MemorySettings;
using testing::RecordingDisplay;
using testing::SimProcess;

class RunSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.Ok()) << sim_.Error();
    settings_.values["Application/ComPort"] = sim_.Path();
    choices_ = std::make_unique<PortChoices>(settings_, std::vector<std::string>{sim_.Path()});
    choices_->Load();
  }

  // Runs `order` in a session with both displays bound and waits for it.
  SessionResult RunOne(const RunOrder& order, RunTrace* trace = nullptr) {
    RunSession session({.port = &port_,
                        .firmware = ReadFirmwareFile,
                        .timing = Timing::Shortened(10),
                        .trace = trace,
                        .to_stderr = [this](const std::string& line) {
                          stderr_lines_.push_back(line);
                          first_.events.push_back("stderr " + line);
                        }});
    first_.Watch(session.Control());
    session.Show(first_);
    session.Show(second_);
    SessionResult result;
    std::thread::id finished_on;
    session.Start(*choices_, order, [&](const SessionResult& r) {
      result = r;
      finished_on = std::this_thread::get_id();
    });
    session.Wait();
    EXPECT_NE(finished_on, std::this_thread::get_id());  // the session's own thread
    return result;
  }

  SimProcess sim_;
  MemorySettings settings_;
  std::unique_ptr<PortChoices> choices_;
  SystemSerialPort port_;
  RecordingDisplay first_;
  RecordingDisplay second_;
  std::vector<std::string> stderr_lines_;
};

TEST_F(RunSessionTest, AnUpdateEndsWithItsSummaryOnEveryDisplay) {
  const SessionResult result = RunOne({.file = kSample});
  ASSERT_TRUE(result.run.completed) << ::testing::PrintToString(first_.log);
  EXPECT_TRUE(result.ran);
  ASSERT_TRUE(result.summary);
  EXPECT_TRUE(testing::IsSampleSummary("Summary: " + *result.summary)) << *result.summary;
  EXPECT_EQ(first_.log.back(), "Now you can close Lumoloader.");
  EXPECT_EQ(second_.log, first_.log);
  EXPECT_EQ(second_.severities, first_.severities);
  EXPECT_EQ(second_.progress_history, first_.progress_history);
  EXPECT_EQ(first_.Events({"abort"}), (std::vector<std::string>{"abort shown", "abort hidden"}));
  EXPECT_FALSE(port_.PortIsOpen());

  // A comparison has no summary.
  const SessionResult verified = RunOne({.mode = RunOrder::Mode::kVerify, .file = kSample});
  EXPECT_TRUE(verified.run.completed) << ::testing::PrintToString(first_.log);
  EXPECT_FALSE(verified.summary);
}

// A trace that stops taking lines: its line goes to stderr, then to the log
// as a notice, and the run goes on to its end.
TEST_F(RunSessionTest, TheTracesLineIsANoticeAfterItsStderrCopy) {
  RunTrace trace(port_, "/dev/full");
  const SessionResult result = RunOne({.file = kSample}, &trace);
  EXPECT_TRUE(result.run.completed) << ::testing::PrintToString(first_.log);
  const std::string line =
      "The trace file /dev/full cannot be written: No space left on device. The trace stops "
      "here; the run goes on.";
  EXPECT_EQ(stderr_lines_, std::vector<std::string>{line});
  const std::vector<std::string> told = first_.Events({"stderr ", "log The trace"});
  EXPECT_EQ(told, (std::vector<std::string>{"stderr " + line, "log " + line}));
  const auto at = std::find(first_.log.begin(), first_.log.end(), line);
  ASSERT_NE(at, first_.log.end());
  EXPECT_EQ(first_.severities[at - first_.log.begin()], Severity::kNotice);
}

}  // namespace
}  // namespace lumo
