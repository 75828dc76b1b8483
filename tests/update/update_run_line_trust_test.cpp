// Whole runs with something other than the instrument answering on the line:
// an echoing port, GPS sentences around the firmware's replies, a firmware
// that stays mute while a GPS receiver talks, a speed too slow for the
// replies, a port another program holds. Only the instrument's own replies
// may lead to an erase or to "Update completed".
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "serial/result_code.h"
#include "support/child_process.h"
#include "support/expected_log.h"
#include "support/sim_update_run_fixture.h"
#include "update/show_error.h"
#include "update/update_run.h"

namespace lumo {
namespace {

using testing::OnPort;
using testing::Searching;

using testing::Contains;
using testing::ExpectedStateLine;
using testing::ReadLines;
using testing::SimProcess;
using Lines = std::vector<std::string>;
using testing::kSample;
// The sample file's resource version is 16; the instrument's is the second
// word of its version text.
const std::string kSampleResourceVersion = "3.2-16";
const std::string kGpsLine =
    "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";

std::string EchoLine(const std::string& port) {
  return "The device on " + port + " sends back what it is sent: it is not a Lumo bootloader.";
}

bool AnyStartsWith(const Lines& lines, const std::string& prefix) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

class LineTrustTest : public testing::SimUpdateRunTest {
 protected:
  bool Run(const std::string& file) {
    display_.ClearLog();
    return run_->Run(file, request_).completed;
  }
  // The bootloader requests and firmware sentences the instrument received.
  Lines Received() {
    sim_->Stop();
    return ReadLines(Transcript());
  }
};

TEST_F(LineTrustTest, OnlyTheInstrumentsRepliesCount) {
  struct Case {
    const char* name;
    Lines sim_args;
    bool completes;
    Lines in_log;      // lines the log must hold ({port} for the port)
    Lines not_in_log;  // line beginnings it must not
    bool erased;
  };
  const Case cases[] = {
      {"a loopback plug",
       {"--loopback"},
       false,
       {EchoLine("{port}"), "Not connected..."},
       {"Firmware boot ver.", "Erasing..."},
       false},
      {"an echo before the bootloader's replies",
       {"--echo"},
       false,
       {EchoLine("{port}"), "Not connected..."},
       {"Connected to Velmira Lumo.", "Erasing..."},
       false},
      // The bootloader answers erase and verify-OK with the request's own
      // bytes: those are replies.
      {"the instrument alone",
       {},
       true,
       {"Device erasing finished.", "Device programming verified."},
       {},
       true},
      {"a GPS line before every firmware reply, equal resources",
       {"--fw-stray-prefix", kGpsLine, "--fw-version", kSampleResourceVersion},
       true,
       {"Model found: Lumo  Version: " + kSampleResourceVersion, "Resources version OK. "},
       {"Resources programming..."},
       true},
      {"a GPS stream while the firmware answers",
       {"--fw-chatter", "5"},
       true,
       {"Model found: Lumo  Version: 3.2-15", "Resources programming..."},
       {},
       true},
      {"a GPS stream and a mute firmware",
       {"--fw-chatter", "5", "--fw-mute"},
       false,
       {"Error: Serial port time out error.", "Unable to connect to device with Velmira protocol."},
       {"Model found", "Update completed"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string port = StartSim(c.sim_args).Path();
    Choose(OnPort(port));
    EXPECT_EQ(Run(kSample), c.completes);
    for (std::string line : c.in_log) {
      if (std::size_t at = line.find("{port}"); at != std::string::npos) line.replace(at, 6, port);
      EXPECT_TRUE(Contains(display_.log, line)) << line;
    }
    for (const std::string& prefix : c.not_in_log) {
      EXPECT_FALSE(AnyStartsWith(display_.log, prefix)) << prefix;
    }
    EXPECT_EQ(AnyStartsWith(Received(), "bootloader 03"), c.erased);
  }
}

// After the echo of the identity read, nothing more goes out: the trace of
// an echoing adapter in front of a real instrument shows one request.
TEST_F(LineTrustTest, AnEchoStopsTheRunAfterTheIdentityRead) {
  const std::string port = StartSim({"--echo"}).Path();
  Choose(OnPort(port));
  EXPECT_FALSE(Run(kSample));
  const Lines received = Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].rfind("bootloader 01 ", 0), 0u) << received[0];
}

// The search passes over an echoing port as over a silent one.
TEST_F(LineTrustTest, TheSearchPassesOverAnEchoingPort) {
  SimProcess loopback({"--loopback"});
  ASSERT_TRUE(loopback.Ok()) << loopback.Error();
  const std::string port = StartSim().Path();
  Choose(Searching({loopback.Path(), port}));
  EXPECT_TRUE(Run(kSample));
  EXPECT_TRUE(Contains(display_.log, "Device found connected to " + port));
  EXPECT_FALSE(AnyStartsWith(display_.log, "The device on"));
}

// Below the lowest usable speed the run stops before the port opens; at it
// the run goes on to the connection.
TEST_F(LineTrustTest, ASpeedBelowTheFloorIsRefusedBeforeThePortOpens) {
  const int floor = testing::kLowestUsableSpeed;
  for (int speed : {floor - 1, 300}) {
    SCOPED_TRACE(speed);
    const std::string port = StartSim().Path();
    Choose(OnPort(port));
    request_.speed = speed;
    EXPECT_FALSE(Run(kSample));
    EXPECT_EQ(display_.log.back(), ExpectedStateLine(StoppedAt::kBeforeConnection));
    EXPECT_EQ(*(display_.log.end() - 2), "The speed " + std::to_string(speed) +
                                            " bit/s is too slow: the instrument's replies cannot "
                                            "arrive in time below 1509 bit/s.");
    EXPECT_EQ(*(display_.log.end() - 3), kConnectionErrorLine);
    EXPECT_FALSE(AnyStartsWith(display_.log, "Try to connect"));
    EXPECT_EQ(Received(), Lines{});
  }

  const std::string port = StartSim().Path();
  Choose(OnPort(port));
  request_.speed = floor;
  Run(kSample);
  EXPECT_TRUE(Contains(display_.log, "Try to connect to port " + port));
  EXPECT_FALSE(AnyStartsWith(display_.log, "The speed"));
}

// A second program holds the port locked, as a second updater or a terminal
// program that locks would: flock(1) locks it and becomes `sleep`
// (--no-fork), or forks `sleep` and ends, its child keeping the lock (the
// parent gone, flock's entry a zombie until collected). The log names the
// live process first, then the usual line, and the state line says to close
// that program; the search passes the busy port and names it the same way.
TEST_F(LineTrustTest, APortInUseNamesItsLiveHolderFirst) {
  for (const bool parent_exited : {false, true}) {
    for (const bool search : {false, true}) {
      SCOPED_TRACE(std::string(parent_exited ? "flock ended, its child holds" : "flock --no-fork") +
                   (search ? ", in the search" : ", named port"));
      const std::string port = StartSim().Path();
      testing::ChildOptions on_path;
      on_path.search_path = true;
      std::vector<std::string> argv = {"flock", "--exclusive"};
      if (!parent_exited) argv.push_back("--no-fork");
      argv.insert(argv.end(), {port, "sh", "-c", "echo $$; exec sleep 60 >/dev/null 2>&1"});
      testing::ChildProcess holder(argv, on_path);
      ASSERT_TRUE(holder.Started());
      ASSERT_TRUE(holder.WaitFor("\n", holder.out));
      const long live = std::stol(holder.out);
      if (parent_exited) ::kill(holder.Pid(), SIGKILL);
      SystemSerialPort probe;
      for (int i = 0; i < 100; ++i) {
        probe.OpenPort(port);
        if (probe.LastErrorCode() == kPortOwnedByOther) break;
        probe.ClosePort();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ASSERT_EQ(probe.LastErrorCode(), kPortOwnedByOther);

      Choose(search ? Searching({port}) : OnPort(port));
      EXPECT_FALSE(Run(kSample));
      const std::vector<std::string> tail(display_.log.end() - 3, display_.log.end());
      EXPECT_EQ(tail, (std::vector<std::string>{
                          "The port " + port + " is in use by sleep (process " +
                              std::to_string(live) + ").",
                          search ? "Device not found. Please verify the connection cable."
                                 : kConnectionErrorLine,
                          ExpectedStateLine(StoppedAt::kBeforeConnection, StopCause::kPortBusy)}));
      ::kill(static_cast<pid_t>(live), SIGKILL);
    }
  }
}

}  // namespace
}  // namespace lumo
