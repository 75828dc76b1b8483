// A whole UpdateRun against the virtual instrument over a pseudo-terminal,
// with the waits cut short: the sim (its memory dump and transcript in a
// temporary folder) and the run, as the update and memory stage tests share
// them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/run_control.h"
#include "files/firmware_file_reader.h"
#include "serial/system/system_serial_port.h"
#include "support/recording_display.h"
#include "support/sim_process.h"
#include "support/temp_folder.h"
#include "support/update_run_fixture.h"
#include "update/run_timing.h"
#include "update/update_run.h"

namespace lumo::testing {

class SimUpdateRunTest : public ::testing::Test {
 protected:
  SimUpdateRunTest() { display_.Watch(control_); }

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
    auto first = std::find_if(display_.log.begin(), display_.log.end(),
                              [&](const std::string& line) { return line.rfind(text, 0) == 0; });
    return {first, display_.log.end()};
  }

  // The run, with `request` (support/update_run_fixture.h: OnPort, Searching).
  void Choose(RunRequest request) {
    request_ = std::move(request);
    run_ = std::make_unique<UpdateRun>(port_, display_, control_, ReadFirmwareFile,
                                       Timing::Shortened(10));
  }

  // The request with `backup` as its backup.
  RunRequest WithBackup(OutputFile* backup) const {
    RunRequest request = request_;
    request.backup = backup;
    return request;
  }

  TempFolder folder_;
  std::unique_ptr<SimProcess> sim_;
  SystemSerialPort port_;
  RecordingDisplay display_;
  RunControl control_;
  RunRequest request_;
  std::unique_ptr<UpdateRun> run_;
};

}  // namespace lumo::testing
