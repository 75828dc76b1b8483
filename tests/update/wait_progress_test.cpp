// Life in every wait: the progress line tells what the run waits for and the
// seconds waited of the most it will wait, or counts a fixed pause down,
// from its first whole second on; against the virtual instrument.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/hex_fixture.h"
#include "support/sim_update_run_fixture.h"
#include "update/update_run.h"

namespace lumo {
namespace {

using testing::HexText;
using testing::ProgramBytes;
using Lines = std::vector<std::string>;

struct WaitCase {
  const char* name;
  std::vector<std::string> sim_args;
  Timing timing;
  Lines shown;  // progress lines of the stage kWaiting, "PORT" for the port
};

Timing With(int frame_ms, int restart_ms) {
  Timing timing = Timing::Shortened(10);
  timing.frame_byte_timeout_ms = frame_ms;
  timing.restart_wait_ms = restart_ms;
  return timing;
}

class WaitProgressTest : public testing::SimUpdateRunTest,
                         public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitProgressTest, ShowsWhatItWaitsForAndHowLong) {
  const WaitCase& c = GetParam();
  const std::string port = StartSim(c.sim_args).Path();
  Choose(testing::OnPort(port));
  run_ = std::make_unique<UpdateRun>(port_, display_, control_, ReadFirmwareFile, c.timing);
  const std::string file = folder_ / "fw.hex";
  testing::TempFolder::WriteFile(file, HexText({{0, ProgramBytes(512, 4)}}));
  run_->Run(file, request_);

  Lines shown;
  for (const std::string& event : display_.Events({"progress Waiting"})) {
    std::string line = event.substr(std::string("progress ").size());
    if (const std::size_t at = line.find(port); at != std::string::npos) {
      line.replace(at, port.size(), "PORT");
    }
    if (std::find(shown.begin(), shown.end(), line) == shown.end()) shown.push_back(line);
  }
  EXPECT_EQ(shown, c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, WaitProgressTest,
    ::testing::Values(
        // The bootloader's first reply: the identity, then the version request.
        WaitCase{"BootloaderReply",
                 {"--silent-from-exchange", "1"},
                 With(2500, 10),
                 {"Waiting for the instrument on PORT: 1 s of 3",
                  "Waiting for the instrument on PORT: 2 s of 3"}},
        // The restart after verify-OK counts down.
        WaitCase{"RestartWait",
                 {},
                 With(7000, 2500),
                 {"Waiting for the new firmware to start: 2 s left",
                  "Waiting for the new firmware to start: 1 s left"}},
        // A run that waits on nothing for a second shows no such line.
        WaitCase{"NoLongWait", {}, With(7000, 10), {}}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return info.param.name; });

}  // namespace
}  // namespace lumo
