// The update run's file stage, its connection step and its clean-up: the
// paths that end before any instrument answers.
#include "update/update_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/port_choices.h"
#include "serial/system/system_serial_port.h"
#include "support/update_run_fixture.h"

namespace lumo {
namespace {

using testing::CleanUpSequence;
using testing::DisableSequence;
using testing::HexText;
using testing::MemorySettings;
using testing::ProgramBytes;
using testing::RecordingWindow;
using testing::ResourceBytes;
using testing::TempFolder;

const std::string kMissingPort = "/nonexistent/lumo-tty";
const std::string kConnectionError =
    "No device or connection error. Please verify connection cable or try to change "
    "communication port and speed.";

class UpdateRunTest : public ::testing::Test {
 protected:
  UpdateRunTest() {
    settings_.values["Application/ComPort"] = kMissingPort;
    port_.SetStatusHook([this](PortStatus reason, int) {
      if (reason == PortStatus::kConnect) ++opens_;
    });
  }

  bool Run(const std::string& speed = "115200") {
    settings_.values["Application/BaudRate"] = speed;
    PortChoices choices(settings_, {kMissingPort});
    choices.Load();
    UpdateRun run(port_, window_, control_, choices, Timing::Shortened(50));
    run.SetFullUpdate(full_);
    bool completed = run.Run();
    EXPECT_FALSE(run.FullUpdate());
    EXPECT_FALSE(run.Running());
    EXPECT_FALSE(port_.PortIsOpen());
    return completed;
  }

  std::string Write(const std::string& name, const std::string& text) {
    TempFolder::WriteFile(folder_ / name, text);
    return folder_ / name;
  }

  // The log after the two validating lines.
  std::vector<std::string> LogAfterValidating() const {
    EXPECT_GE(window_.log.size(), 2u);
    if (window_.log.size() < 2) return {};
    return {window_.log.begin() + 2, window_.log.end()};
  }

  TempFolder folder_;
  MemorySettings settings_;
  SystemSerialPort port_;
  RecordingWindow window_;
  RunControl control_;
  bool full_ = false;
  int opens_ = 0;
};

TEST_F(UpdateRunTest, CancelledFileDialogEndsThroughTheCleanUp) {
  EXPECT_FALSE(Run());

  std::vector<std::string> expected = {"clear"};
  expected.insert(expected.end(), DisableSequence().begin(), DisableSequence().end());
  expected.push_back("ask");
  expected.push_back("log Update cancelled.");
  expected.insert(expected.end(), CleanUpSequence().begin(), CleanUpSequence().end());
  EXPECT_EQ(window_.events, expected);
  EXPECT_EQ(opens_, 0);
}

TEST_F(UpdateRunTest, ForcedRunSaysSoFirstAndClearsTheFlag) {
  full_ = true;
  EXPECT_FALSE(Run());
  EXPECT_EQ(window_.log, (std::vector<std::string>{"Full firmware and resources update mode.",
                                                   "Update cancelled."}));
  ASSERT_GE(window_.events.size(), 3u);
  EXPECT_EQ(window_.events[1], "log Full firmware and resources update mode.");
  EXPECT_EQ(window_.events[2], "disable Start");
}

struct FileCase {
  const char* name;
  std::string text;
  std::vector<std::string> log;  // after the validating lines; "*" matches any one line
};

class RefusedFileTest : public UpdateRunTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(RefusedFileTest, LogsWhyAndOpensNoPort) {
  const FileCase& c = GetParam();
  window_.file = c.text == "<missing>" ? folder_ / "absent.hex" : Write("fw.hex", c.text);
  EXPECT_FALSE(Run());

  ASSERT_GE(window_.log.size(), 2u);
  EXPECT_EQ(window_.log[0], std::string("Validating Velmira firmware HEX file: \r\n") +
                                (c.text == "<missing>" ? "absent.hex" : "fw.hex"));
  EXPECT_EQ(window_.log[1], " ");
  std::vector<std::string> rest = LogAfterValidating();
  ASSERT_EQ(rest.size(), c.log.size()) << ::testing::PrintToString(rest);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (c.log[i] == "*") {
      EXPECT_FALSE(rest[i].empty());
    } else {
      EXPECT_EQ(rest[i], c.log[i]);
    }
  }
  EXPECT_EQ(opens_, 0);
  std::vector<std::string> tail(window_.events.end() - CleanUpSequence().size(),
                                window_.events.end());
  EXPECT_EQ(tail, CleanUpSequence());
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFileTest,
    ::testing::Values(
        FileCase{"BadChecksum",
                 ":10000000000102030405060708090A0B0C0D0E0F00\r\n:00000001FF\r\n",
                 {"Invalid HEX file..."}},
        FileCase{"NoEndOfFile", ":0400000001020304F2\r\n", {"Invalid HEX file..."}},
        FileCase{"Empty", "", {"Invalid HEX file..."}},
        // Raised by the file layer: its message, then the same closing line.
        FileCase{"Unreadable", "<missing>", {"*", "Invalid HEX file..."}},
        FileCase{
            "FieldNotHex", ":0400000001020G04F2\r\n:00000001FF\r\n", {"*", "Invalid HEX file..."}},
        FileCase{"BlankLineBeforeEnd",
                 ":0400000001020304F2\r\n \r\n:00000001FF\r\n",
                 {"Valid HEX file...", "Decoding HEX file...", "*", "Invalid HEX file..."}},
        // Block 256 would be written as block 0, over the first resources.
        FileCase{"ResourcesBeyondBlock255",
                 HexText({{0x56000, ResourceBytes(16, 16)}, {0x100000, ResourceBytes(16, 1)}}),
                 {"Valid HEX file...", "Decoding HEX file...",
                  "Resource data at address 100000 lies beyond the instrument's resource blocks.",
                  "Invalid HEX file..."}}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return info.param.name; });

TEST_F(UpdateRunTest, ResourcesUpToTheLastBlockAreTaken) {
  window_.file =
      Write("fw.hex", HexText({{0, ProgramBytes(256, 1)}, {0xFFFF0, ResourceBytes(16, 16)}}));
  EXPECT_FALSE(Run());
  EXPECT_EQ(LogAfterValidating(),
            (std::vector<std::string>{"Valid HEX file...", "Decoding HEX file...",
                                      "Try to connect to port " + kMissingPort, kConnectionError}));
}

struct SpeedCase {
  const char* speed;
  bool is_number;
};

class SpeedSettingTest : public UpdateRunTest, public ::testing::WithParamInterface<SpeedCase> {};

// A speed that is not a number never reaches the port: the operator reads
// the connection error, as for a port that does not open.
TEST_P(SpeedSettingTest, NotANumberEndsWithTheConnectionError) {
  window_.file = Write("fw.hex", HexText({{0, ProgramBytes(256, 1)}}));
  EXPECT_FALSE(Run(GetParam().speed));

  std::vector<std::string> expected = {"Valid HEX file...", "Decoding HEX file..."};
  if (GetParam().is_number) expected.push_back("Try to connect to port " + kMissingPort);
  expected.push_back(kConnectionError);
  EXPECT_EQ(LogAfterValidating(), expected);
  EXPECT_EQ(opens_, 0);
}

INSTANTIATE_TEST_SUITE_P(Speeds, SpeedSettingTest,
                         ::testing::Values(SpeedCase{"fast", false}, SpeedCase{"115200 ", false},
                                           SpeedCase{"-9600", false}, SpeedCase{"0x2580", false},
                                           SpeedCase{"99999999999", false},
                                           SpeedCase{"4800", true}));

}  // namespace
}  // namespace lumo
