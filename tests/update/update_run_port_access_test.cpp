// A port the user may not open: the run adds one line that names the port and
// the fix. The serial tests show the real port reporting EACCES to an
// unprivileged user; here a port that refuses every open stands in for it.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/platform.h"
#include "files/firmware_file_reader.h"
#include "serial/result_code.h"
#include "support/expected_log.h"
#include "support/hex_fixture.h"
#include "support/temp_folder.h"
#include "support/update_run_fixture.h"
#include "update/show_error.h"
#include "update/update_run.h"

namespace lumo {
namespace {

using testing::ExpectedStateLine;
using testing::HexText;
using testing::OnPort;
using testing::ProgramBytes;
using testing::RecordingDisplay;
using testing::Searching;
using testing::TempFolder;

// Refuses to open with `open_error`; every other call fails as on a closed port.
class RefusingPort : public SerialPort {
 public:
  explicit RefusingPort(int open_error) : open_error_(open_error) {}
  void OpenPort(const std::string& name) override {
    opened.push_back(name);
    error_ = open_error_;
  }
  void ConfigurePort(int) override { error_ = kPortNotOpen; }
  void ClosePort() override { error_ = 0; }
  bool PortIsOpen() const override { return false; }
  void PurgePort() override { error_ = kPortNotOpen; }
  void FlushPort() override { error_ = kPortNotOpen; }
  void SetDeadlockTimeout(int) override {}
  int WriteBlock(const std::uint8_t*, std::size_t) override {
    error_ = kPortNotOpen;
    return 0;
  }
  std::uint8_t ReadByte(int) override {
    error_ = kPortNotOpen;
    return 0;
  }
  std::string ReadUntil(std::string_view, int) override {
    error_ = kPortNotOpen;
    return {};
  }
  int LastErrorCode() const override { return error_; }

  std::vector<std::string> opened;

 private:
  int open_error_;
  int error_ = 0;
};

class PortAccessTest : public ::testing::Test {
 protected:
  std::vector<std::string> RunOn(const RunRequest& request, int open_error) {
    TempFolder::WriteFile(folder_ / "f.hex", HexText({{0, ProgramBytes(256, 1)}}));
    RefusingPort port(open_error);
    RunControl control;
    UpdateRun run(port, display_, control, ReadFirmwareFile, Timing::Shortened(1000));
    EXPECT_FALSE(run.Run(folder_ / "f.hex", request).completed);
    // The last lines, the state line that closes the run among them.
    return {display_.log.end() - 3, display_.log.end()};
  }

  TempFolder folder_;
  RecordingDisplay display_;
};

const char kDeniedState[] =
    "The instrument was not touched: this user may not open the port. Join the group named "
    "above and log in again, then start again.";

// The real blocker first: the permission line, then the usual line, which
// stays; the state line says what to do about it.
TEST_F(PortAccessTest, ConnectionRefusedForPermissionPutsTheHintBeforeTheUsualLine) {
  if (CurrentPlatform() == Platform::kWindows) GTEST_SKIP() << "Windows has no device groups";
  const std::string port = "/nonexistent/ttyUSB0";
  EXPECT_EQ(RunOn(OnPort(port), EACCES),
            (std::vector<std::string>{
                "Permission denied on " + port +
                    ": add your user to the group \"dialout\" (sudo usermod -aG dialout "
                    "$USER), then log out and in again.",
                kConnectionErrorLine, kDeniedState}));
}

TEST_F(PortAccessTest, OtherOpenFailuresKeepTheUsualLineAlone) {
  const std::string port = "/nonexistent/ttyUSB0";
  EXPECT_EQ(RunOn(OnPort(port), ENOENT),
            (std::vector<std::string>{"Try to connect to port " + port, kConnectionErrorLine,
                                      ExpectedStateLine(StoppedAt::kBeforeConnection)}));
}

TEST_F(PortAccessTest, SearchNamesTheFirstPortItMayNotOpen) {
  if (CurrentPlatform() == Platform::kWindows) GTEST_SKIP() << "Windows has no device groups";
  std::vector<std::string> last =
      RunOn(Searching({"/nonexistent/ttyACM0", "/nonexistent/ttyUSB1"}), EACCES);
  EXPECT_EQ(last[0].rfind("Permission denied on /nonexistent/ttyACM0: ", 0), 0u) << last[0];
  EXPECT_EQ(last[1], "Device not found. Please verify the connection cable.");
  EXPECT_EQ(last[2], kDeniedState);
}

}  // namespace
}  // namespace lumo
