// The severity of the lines a run logs, through whole runs against the
// virtual instrument: a failure's first line and its hint lines are errors
// at every stage, what changes nothing (a version the instrument does not
// report in full) is a notice, the run's own steps are information. The
// window colours lines by this alone (its test has the operator's Abort).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/expected_log.h"
#include "support/sim_update_run_fixture.h"

namespace lumo {
namespace {

using testing::OnPort;
using testing::Searching;

using testing::kCableHint;
using testing::kRecoverHint;
using testing::kSample;

class SeveritySimTest : public testing::SimUpdateRunTest {};

TEST_F(SeveritySimTest, FailuresAreErrorsAtEveryStage) {
  constexpr Severity kInfo = Severity::kInfo, kNotice = Severity::kNotice,
                     kError = Severity::kError;
  struct Case {
    const char* stops;
    std::vector<std::string> sim_args;
    // Lines (or the start of one) and their severity, in the log's order.
    std::vector<std::pair<std::string, Severity>> lines;
  };
  const std::vector<Case> cases = {
      {"another device answers",
       {"--identity", "1234"},
       {{"Try to connect to port ", kInfo},
        {"Unknown device", kError},
        {"Not connected...", kError}}},
      {"the bootloader stays silent",
       {"--silent-from-command", "1"},
       {{"Error: Serial port time out error.", kError},
        {kCableHint, kError},
        {kRecoverHint, kError},
        {"Not connected...", kError}}},
      {"a block is not written",
       {"--silent-from-command", "2"},
       {{"Programming...", kInfo},
        {"Writing memory address: ", kError},
        {"Error: Serial port time out error.", kError},
        {kCableHint, kError},
        {kRecoverHint, kError}}},
      {"the new firmware stays silent",
       {"--fw-mute"},
       {{"Device programming verified.", kInfo},
        {"Error: Serial port time out error.", kError},
        {kCableHint, kError},
        {kRecoverHint, kError},
        {"Unable to connect to device with Velmira protocol.", kError}}},
      {"a resource record is not taken",
       {"--fw-silent-from", "2"},
       {{"Resources programming...", kInfo},
        {"Error: Serial port time out error.", kError},
        {"Failed to write device...", kError}}},
      {"the reset is not answered",
       {"--fw-silent-from", "50"},
       {{"Resources programming...", kInfo},
        {"Error: Serial port time out error.", kError},
        {"Unable to reset device please press up and down arrow to manual device reset.", kError}}},
      {"nothing: the version has no resource part",
       {"--fw-version", "3.2"},
       {{"Unable to read device resources version.", kNotice},
        {"Now you can close Lumoloader.", kInfo}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stops);
    const std::string port = StartSim(c.sim_args).Path();
    Choose(OnPort(port));
    display_.ClearLog();
    run_->Run(kSample, request_);

    std::size_t from = 0;
    for (const auto& [text, severity] : c.lines) {
      SCOPED_TRACE(text);
      while (from < display_.log.size() && display_.log[from].rfind(text, 0) != 0) ++from;
      ASSERT_LT(from, display_.log.size()) << "not logged, or out of order";
      EXPECT_EQ(display_.severities[from], severity);
    }
    sim_->Stop();
  }
}

}  // namespace
}  // namespace lumo
