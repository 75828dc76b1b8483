// A whole UpdateRun against the virtual instrument over a pseudo-terminal,
// with the waits cut short: the sim (its memory dump and transcript in a
// temporary folder), the port choices and the run, as the update and memory
// stage tests share them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/run_control.h"
#include "serial/system/system_serial_port.h"
#include "settings/port_choices.h"
#include "support/sim_process.h"
#include "support/update_run_fixture.h"
#include "update/run_timing.h"
#include "update/update_run.h"

namespace lumo::testing {

class SimUpdateRunTest : public ::testing::Test {
 protected:
  SimUpdateRunTest() { window_.Watch(control_); }

  // The instrument under test, writing its memory to Dump() when stopped.
  SimProcess& StartSim(std::vector<std::string> args = {}) {
    args.insert(args.end(), {"--dump", Dump(), "--transcript", Transcript()});
    sim_ = std::make_unique<SimProcess>(args);
    EXPECT_TRUE(sim_->Ok()) << sim_->Error();
    return *sim_;
  }
  std::string Dump() const { return folder_ / "dump.txt"; }
  std::string Transcript() const { return folder_ / "transcript.txt"; }

  // The log from the first line that starts with `text` on.
  std::vector<std::string> LogFrom(const std::string& text) const {
    auto first = std::find_if(window_.log.begin(), window_.log.end(),
                              [&](const std::string& line) { return line.rfind(text, 0) == 0; });
    return {first, window_.log.end()};
  }

  // Port choices as the settings file and the platform would give them.
  void Choose(const std::string& port, std::vector<std::string> candidates) {
    settings_.values["Application/ComPort"] = port;
    settings_.values["Application/BaudRate"] = "115200";
    choices_ = std::make_unique<PortChoices>(settings_, std::move(candidates));
    choices_->Load();
    run_ = std::make_unique<UpdateRun>(port_, window_, control_, *choices_, Timing::Shortened(10));
  }

  TempFolder folder_;
  std::unique_ptr<SimProcess> sim_;
  MemorySettings settings_;
  std::unique_ptr<PortChoices> choices_;
  SystemSerialPort port_;
  RecordingWindow window_;
  RunControl control_;
  std::unique_ptr<UpdateRun> run_;
};

}  // namespace lumo::testing
