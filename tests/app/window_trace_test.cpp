// LUMOLOADER_TRACE through the real window against lumoloader-sim: nothing
// is touched at start-up, the first run empties the file and a retry
// appends, the run's firmware file is refused with one log line, and a trace
// that fails is told once while the update completes.
#include <algorithm>
#include <memory>

#include "support/expected_log.h"
#include "support/full_disk.h"
#include "support/sim_process.h"
#include "window_fixture.h"

namespace lumo::testing {
namespace {

using app::MainWindow;
using Lines = std::vector<std::string>;

constexpr char kCompleted[] = "Now you can close Lumoloader.";

// Compares whole lines, so a message with anything added before or after it is not counted.
long Count(const Lines& lines, const std::string& line) {
  return std::count(lines.begin(), lines.end(), line);
}

// The tests start the sim before `WindowTracingTo`, because the port list is built there from
// whatever `sim_` holds at that moment.
class WindowTraceTest : public WindowTest {
 protected:
  // The variable belongs to the whole process, so it is removed here or the next test's window
  // would see it too.
  void TearDown() override {
    WindowTest::TearDown();
    UnsetEnvironment("LUMOLOADER_TRACE");
  }
  // The window with LUMOLOADER_TRACE=`trace`; its search tries a missing port
  // first, then the sim (when one was started).
  MainWindow& WindowTracingTo(const std::string& trace) {
    // The variable and the ports are both set before the window is made, so its start-up already
    // sees them.
    SetEnvironment("LUMOLOADER_TRACE", trace);
    std::vector<std::string> ports{missing_port_};
    if (sim_) ports.push_back(sim_->Path());
    SetPorts(ports);
    return MakeWindow();
  }
  void StartSim() {
    sim_ = std::make_unique<SimProcess>();
    ASSERT_TRUE(sim_->Ok()) << sim_->Error();
  }
  // Start clicked with `firmware` chosen; the log of that run.
  Lines RunWith(const std::string& firmware) {
    // The dialog's answer has to be in place before the click. The lines are returned as a copy,
    // which stays valid through a later run or once the window is gone.
    dialogs_->files = {firmware};
    QTest::mouseClick(Button("StartButton"), Qt::LeftButton);
    AwaitRunEnd();
    return window_->LogLines();
  }

  // Built from `home_`, which the base class has already initialised when this member is.
  std::string missing_port_ = home_ / "no-such-port";
  std::unique_ptr<SimProcess> sim_;
};

TEST_F(WindowTraceTest, StartUpAndACancelledRunLeaveTheFileAlone) {
  const struct {
    const char* name;
    bool exists;
  } cases[] = {{"missing.txt", false}, {"last-session.txt", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string trace = home_ / c.name;
    if (c.exists) TempFolder::WriteFile(trace, "the last session's trace\n");
    MainWindow& window = WindowTracingTo(trace);
    dialogs_->files = {std::nullopt};  // the file dialog cancelled
    QTest::mouseClick(Button("StartButton"), Qt::LeftButton);
    AwaitRunEnd();
    EXPECT_EQ(window.LogLines().back(), "Update cancelled.");
    window.close();
    // The window is destroyed before the file is looked at, so closing is covered as well as
    // start-up and the cancelled run.
    window_.reset();
    EXPECT_EQ(std::filesystem::exists(trace), c.exists);
    if (c.exists) {
      EXPECT_EQ(TempFolder::ReadFile(trace), "the last session's trace\n");
    }
  }
}

TEST_F(WindowTraceTest, TheFirstRunEmptiesTheFileAndARetryKeepsItsTrace) {
  StartSim();
  const std::string trace = home_ / "wire.txt";
  TempFolder::WriteFile(trace, "the last session's trace\n");
  const std::string sim_port = sim_->Path();
  // The first run searches the missing port only and fails.
  SetEnvironment("LUMOLOADER_TRACE", trace);
  // Set by hand rather than through `WindowTracingTo`, which would add the running sim's port and
  // let the first run succeed.
  SetPorts({missing_port_});
  MakeWindow();
  Lines log = RunWith(kSample);
  ASSERT_GE(log.size(), 2u);
  // The message is the last line but one; the size check above keeps `end() - 2` inside the log.
  EXPECT_EQ(*(log.end() - 2), "Device not found. Please verify the connection cable.");
  const std::string failed = TempFolder::ReadFile(trace);
  EXPECT_EQ(failed.find("last session"), std::string::npos) << failed;
  EXPECT_NE(failed.find(" -- | open " + missing_port_ + ": error "), std::string::npos) << failed;

  // The retry finds the sim and completes; the failed run's trace stays first.
  SetPorts({missing_port_, sim_port});
  log = RunWith(kSample);
  EXPECT_EQ(log.back(), kCompleted);
  window_->close();
  window_.reset();
  const std::string both = TempFolder::ReadFile(trace);
  // `rfind` with position 0 matches only at the start, so this holds only if the retry left the
  // failed run's bytes unchanged and in front.
  EXPECT_EQ(both.rfind(failed, 0), 0u);
  for (const std::string& what :
       {" -- | open " + sim_port + "\n", std::string("| erase 03 count 170 address 000000\n"),
        std::string("| verify-OK\n"), std::string("| $PVLMRST*")}) {
    // The search starts where the failed run's trace ended: if that was 200 bytes long, only text
    // from offset 200 on, written by the retry, can match.
    EXPECT_NE(both.find(what, failed.size()), std::string::npos) << what;
  }
}

TEST_F(WindowTraceTest, TheRunsFirmwareFileIsRefusedWithOneLine) {
  StartSim();
  const std::string firmware = home_ / "fw.hex";
  std::filesystem::copy_file(kSample, firmware);
  // The link's target is relative and resolves against the link's own folder, so it leads to the
  // copy in `home_`.
  std::filesystem::create_symlink("fw.hex", home_ / "link.hex");
  const std::string original = TempFolder::ReadFile(firmware);
  // Three spellings of one file: the same path, a symbolic link and a path with `./`. A plain
  // comparison of the strings would catch only the first.
  for (const std::string& trace : {firmware, home_ / "link.hex", home_ / "./fw.hex"}) {
    SCOPED_TRACE(trace);
    WindowTracingTo(trace);
    const Lines log = RunWith(firmware);
    EXPECT_EQ(Count(log, "LUMOLOADER_TRACE names the firmware file " + trace +
                             ": this run is not traced."),
              1)
        << ::testing::PrintToString(log);
    EXPECT_EQ(log.back(), kCompleted);
    window_->close();
    window_.reset();
    // Unchanged bytes show that the trace neither emptied the firmware file nor appended to it.
    EXPECT_EQ(TempFolder::ReadFile(firmware), original);
  }
}

enum class Filling { kDevFull, kFullTmpfs };

struct FullCase {
  const char* name;
  Filling filling;
};

class WindowTraceFullTest : public WindowTraceTest,
                            public ::testing::WithParamInterface<FullCase> {};

TEST_P(WindowTraceFullTest, IsToldOncePerRunAndTheUpdateCompletes) {
  std::unique_ptr<SmallTmpfs> disk;
  // On Linux every write to this device fails with "No space left on device", so no disk has to be
  // filled.
  std::string trace = "/dev/full";
  if (GetParam().filling == Filling::kFullTmpfs) {
    // Room for 4096 bytes, so here the trace starts well and fails part-way. Where the file system
    // cannot be set up, the case is skipped.
    disk = std::make_unique<SmallTmpfs>(4096);
    if (!disk->Ok()) GTEST_SKIP() << disk->Why();
    trace = *disk / "wire.txt";
  }
  StartSim();
  WindowTracingTo(trace);
  const std::string told = "The trace file " + trace +
                           " cannot be written: No space left on device. The trace stops here; "
                           "the run goes on.";
  // The second run uses the same window and must report the failure again, once in its own log.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const Lines log = RunWith(kSample);
    EXPECT_EQ(Count(log, told), 1) << ::testing::PrintToString(log);
    EXPECT_EQ(log.back(), kCompleted);
  }
  // The window goes first, while `disk` still exists; `disk` is released only at the end of the
  // test.
  window_->close();
  window_.reset();
  if (disk) {
    // The trace was kept up to the last byte that fitted.
    EXPECT_EQ(TempFolder::ReadFile(trace).size(), 4096u);
  }
}

INSTANTIATE_TEST_SUITE_P(Fillings, WindowTraceFullTest,
                         ::testing::Values(FullCase{"DevFull", Filling::kDevFull},
                                           FullCase{"FullTmpfs", Filling::kFullTmpfs}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumo::testing
