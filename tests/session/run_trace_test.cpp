// The runs' trace around a scripted port: the window's (LUMOLOADER_TRACE)
// opened at a run's first use of the port, emptied by the first such run
// only, never the run's firmware file, and each failure told once per run;
// the command line's (--trace) opened and emptied before the run.
#include "session/run_trace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/scripted_port.h"
#include "support/temp_folder.h"

namespace lumo {
namespace {

using lumo::testing::ScriptedPort;
using lumo::testing::TempFolder;
using Lines = std::vector<std::string>;

class RunTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TempFolder::WriteFile(firmware_, ":00000001FF\n");
    TempFolder::WriteFile(other_firmware_, ":00000001FF\n");
  }

  RunTrace& Make(const std::string& path) {
    trace_ = std::make_unique<RunTrace>(port_, path);
    return *trace_;
  }
  // One run: the file chosen, then the port opened on `port_name` and closed
  // (`uses` times); no use at all for 0.
  void Run(const std::string& firmware, const std::string& port_name, int uses = 1) {
    trace_->RunStarts(firmware, [this](const std::string& line) { told_.push_back(line); });
    for (int i = 0; i < uses; ++i) {
      trace_->Port().OpenPort(port_name);
      trace_->Port().ClosePort();
    }
    trace_->RunEnded();
  }

  TempFolder folder_;
  const std::string firmware_ = folder_ / "fw.hex";
  const std::string other_firmware_ = folder_ / "other.hex";
  ScriptedPort port_;
  Lines told_;
  std::unique_ptr<RunTrace> trace_;
};

TEST_F(RunTraceTest, NothingIsOpenedUntilARunUsesThePort) {
  const struct {
    const char* name;
    bool exists;
  } cases[] = {{"missing.txt", false}, {"kept.txt", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_ / c.name;
    if (c.exists) TempFolder::WriteFile(path, "the last session's trace\n");
    RunTrace& trace = Make(path);
    trace.Port().ClosePort();       // outside a run
    Run(firmware_, "COM9", 0);      // a run that ends before the port (a bad file, say)
    trace.Port().OpenPort("COM9");  // outside a run again
    trace.Port().ClosePort();
    EXPECT_EQ(std::filesystem::exists(path), c.exists);
    if (c.exists) {
      EXPECT_EQ(TempFolder::ReadFile(path), "the last session's trace\n");
    }
    EXPECT_EQ(told_, Lines{});
  }
}

TEST_F(RunTraceTest, TheFirstRunEmptiesTheFileAndLaterRunsAppend) {
  const std::string path = folder_ / "wire.txt";
  TempFolder::WriteFile(path, "the last session's trace\n");
  Make(path);
  Run(firmware_, "COM9");
  const std::string first = TempFolder::ReadFile(path);
  EXPECT_EQ(first.find("last session"), std::string::npos) << first;
  EXPECT_NE(first.find(" -- | open COM9\n"), std::string::npos) << first;
  EXPECT_NE(first.find(" -- | close\n"), std::string::npos) << first;

  Run(firmware_, "COM8");  // the retry
  const std::string both = TempFolder::ReadFile(path);
  EXPECT_EQ(both.rfind(first, 0), 0u) << both;
  EXPECT_NE(both.find(" -- | open COM8\n", first.size()), std::string::npos) << both;
  EXPECT_EQ(told_, Lines{});
}

TEST_F(RunTraceTest, TheRunsFirmwareFileIsNeverWritten) {
  std::filesystem::create_directories(folder_ / "sub");
  // The trace named as the firmware file, another spelling, through a link
  // (not on Windows, where making one needs privileges).
  std::vector<std::string> names{firmware_, folder_ / "./fw.hex", folder_ / "sub/../fw.hex"};
#ifndef _WIN32
  std::filesystem::create_symlink("fw.hex", folder_ / "link.hex");
  names.push_back(folder_ / "link.hex");
#endif
  for (const std::string& trace_path : names) {
    SCOPED_TRACE(trace_path);
    told_.clear();
    Make(trace_path);
    Run(firmware_, "COM9", 3);
    EXPECT_EQ(told_, Lines{"LUMOLOADER_TRACE names the firmware file " + trace_path +
                           ": this run is not traced."});
    EXPECT_EQ(TempFolder::ReadFile(firmware_), ":00000001FF\n");
  }
  // The refusal holds for that run: a run of another file is traced (and,
  // as the first run traced, empties the file).
  told_.clear();
  Run(other_firmware_, "COM9");
  EXPECT_EQ(told_, Lines{});
  EXPECT_NE(TempFolder::ReadFile(firmware_).find(" -- | open COM9\n"), std::string::npos);
}

// --trace FILE: opened and emptied before the run, which traces into it
// whatever its firmware file; a FILE that cannot be written says why at once.
TEST_F(RunTraceTest, OpenedNowTheFileIsEmptiedAndTheRunTraced) {
  const std::string path = folder_ / "wire.txt";
  TempFolder::WriteFile(path, "the last command's trace\n");
  RunTrace& trace = Make(path);
  EXPECT_EQ(trace.OpenNow(), "");
  EXPECT_EQ(TempFolder::ReadFile(path), "");
  Run("", "COM9");
  const std::string text = TempFolder::ReadFile(path);
  EXPECT_NE(text.find(" -- | open COM9\n"), std::string::npos) << text;
  EXPECT_EQ(told_, Lines{});

  const std::string missing = folder_ / "no/such/folder/wire.txt";
  EXPECT_EQ(Make(missing).OpenNow(), "No such file or directory");
}

TEST_F(RunTraceTest, AFailureIsToldOncePerRunAndTheRunGoesOn) {
  struct Case {
    std::string path;
    std::string line;
  };
  std::vector<Case> cases{
      {folder_ / "no/such/folder/wire.txt",
       "The trace file " + folder_ / "no/such/folder/wire.txt" +
           " cannot be opened: No such file or directory. This run is not traced."},
  };
#ifndef _WIN32  // a full disk: Windows has no such device
  cases.push_back({"/dev/full",
                   "The trace file /dev/full cannot be written: No space left on device. The "
                   "trace stops here; the run goes on."});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    told_.clear();
    Make(c.path);
    Run(firmware_, "COM9", 3);
    Run(firmware_, "COM9", 3);
    EXPECT_EQ(told_, (Lines{c.line, c.line}));
    EXPECT_FALSE(port_.PortIsOpen());
  }
}

}  // namespace
}  // namespace lumo
