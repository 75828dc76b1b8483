// lumoloader-cli FILE as a program: its log on stdout, its progress on
// stderr (lines, or one live line on a terminal), its exit statuses and
// Ctrl+C. These runs keep the real waits, so there are only a few of them.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_process.h"
#include "support/expected_log.h"
#include "support/hex_fixture.h"
#include "support/pty.h"
#include "support/sim_process.h"
#include "support/temp_folder.h"
#include "update/show_error.h"
#include "update/update_run.h"

namespace lumo {
namespace {

using testing::ExpectedStateLine;
using Cli = testing::CliProcess;
using testing::Pty;
using testing::SimProcess;
using testing::SplitLines;
using testing::TempFolder;
using Lines = std::vector<std::string>;
using testing::kSample;

class UpdateCommandTest : public ::testing::Test {
 protected:
  std::string SettingsFile() const { return config_ / "Lumoloader/Lumoloader.cfg"; }

  TempFolder config_;
  TempFolder files_;
};

TEST_F(UpdateCommandTest, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},                           // no FILE
      {"--baud", "fast", kSample},  // a speed that is not a number
      {"--baud", "0", kSample},     // speed 0 hangs up a real line
      {"--baud", "-5", kSample},
      {"--port", "", kSample},  // an empty port name
      {"--no-such-option", kSample},
      // Too slow for the replies to arrive in time: refused before any port opens.
      {"--baud", "1508", "--port", "/nonexistent/tty", kSample}};
  for (const auto& args : cases) {
    Cli cli(args, config_.Path());
    ASSERT_TRUE(cli.Started());
    EXPECT_EQ(cli.Wait(), 2) << ::testing::PrintToString(args);
    EXPECT_EQ(cli.out, "");
    EXPECT_NE(cli.err, "");
    // The refusal of a speed too slow names the lowest usable one.
    if (args.size() > 1 && args[1] == "1508") {
      EXPECT_NE(cli.err.find("1509"), std::string::npos) << cli.err;
    }
  }
}

// A whole update in real time. The saved choices are overridden, not
// changed: the stored speed is not even a number.
TEST_F(UpdateCommandTest, UpdatesTheInstrumentAndExitsWithZero) {
  SimProcess sim({"--dump", files_ / "dump.txt"});
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  std::filesystem::create_directories(config_ / "Lumoloader");
  const std::string settings = "[Application]\nComPort=COM3\nBaudRate=fast\n";
  TempFolder::WriteFile(SettingsFile(), settings);

  Cli cli({"--port", sim.Path(), "--baud", "115200", kSample}, config_.Path());
  ASSERT_TRUE(cli.Started());
  EXPECT_EQ(cli.Wait(), 0) << cli.out << cli.err;

  // The log, then what was written and how long it took.
  Lines out = SplitLines(cli.out);
  ASSERT_GE(out.size(), 2u);
  const std::string summary = out.back();
  EXPECT_EQ(out[out.size() - 2], "");
  EXPECT_TRUE(testing::IsSampleSummary(summary)) << summary;
  out.resize(out.size() - 2);
  EXPECT_EQ(out, testing::SampleUpdateLog(sim.Path()));

  // Not a terminal: one line per change, ending with both cleared.
  Lines err = SplitLines(cli.err);
  ASSERT_GE(err.size(), 4u);
  for (const std::string& line : err) {
    EXPECT_TRUE(line.rfind("progress: ", 0) == 0 || line.rfind("percent: ", 0) == 0) << line;
  }
  auto has = [&](const std::string& line) {
    return std::find(err.begin(), err.end(), line) != err.end();
  };
  EXPECT_TRUE(has("progress: Writing memory address: 000000"));
  EXPECT_TRUE(has("progress: Writing resource block: 86 byte: 752"));
  EXPECT_TRUE(has("percent: 100 %"));
  EXPECT_EQ(Lines(err.end() - 2, err.end()), (Lines{"progress: ", "percent: "}));

  EXPECT_EQ(TempFolder::ReadFile(SettingsFile()), settings);
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_EQ(SplitLines(TempFolder::ReadFile(files_ / "dump.txt")).size(), 40u * 16);
}

// The operator hears once, on stderr, why the saved choices were not read;
// the run goes on with the defaults (here to a port that does not exist).
TEST_F(UpdateCommandTest, SettingsFileThatCannotBeReadIsNamedOnceOnStderr) {
  std::filesystem::create_directories(SettingsFile());  // a folder in its place
  Cli cli({"--port", files_ / "no-such-port", kSample}, config_.Path());
  ASSERT_TRUE(cli.Started());
  EXPECT_EQ(cli.Wait(), 1) << cli.out << cli.err;
  const Lines err = SplitLines(cli.err);
  EXPECT_EQ(std::count(err.begin(), err.end(),
                       "lumoloader-cli: The settings file " + SettingsFile() +
                           " cannot be read (it is a folder): the default settings are used."),
            1)
      << cli.err;
}

// The window's saved port is not among the ports: said on stderr as the
// window says it, and the search is used (here over the one missing port).
TEST_F(UpdateCommandTest, ASavedPortThatIsNotPresentIsToldAndSearchedInstead) {
  std::filesystem::create_directories(config_ / "Lumoloader");
  const std::string gone = files_ / "ttyGONE";
  TempFolder::WriteFile(SettingsFile(), "[Application]\nComPort=" + gone + "\n");
  Cli cli({kSample}, config_.Path());
  ASSERT_TRUE(cli.Started());
  EXPECT_EQ(cli.Wait(), 1) << cli.out << cli.err;
  const Lines err = SplitLines(cli.err);
  EXPECT_EQ(std::count(err.begin(), err.end(),
                       "lumoloader-cli: The port " + gone +
                           " is not present: the search (Autosearch) is used instead."),
            1)
      << cli.err;
  const Lines out = SplitLines(cli.out);
  EXPECT_NE(std::find(out.begin(), out.end(), "Device discovery..."), out.end()) << cli.out;
}

struct FailureCase {
  const char* name;
  std::vector<std::string> sim_args;
  std::string file;  // empty: the sample
  Lines out_tail;
};

class UpdateCommandFailureTest : public UpdateCommandTest,
                                 public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UpdateCommandFailureTest, ExitsWithOne) {
  SimProcess sim(GetParam().sim_args);
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  std::string file = kSample;
  if (!GetParam().file.empty()) {
    file = files_ / "fw.hex";
    TempFolder::WriteFile(file, GetParam().file);
  }
  Cli cli({"--port", sim.Path(), file}, config_.Path());
  ASSERT_TRUE(cli.Started());
  EXPECT_EQ(cli.Wait(), 1);
  Lines out = SplitLines(cli.out);
  ASSERT_GE(out.size(), GetParam().out_tail.size());
  EXPECT_EQ(Lines(out.end() - GetParam().out_tail.size(), out.end()), GetParam().out_tail);
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
}

// Every point a run can stop at, each with its state line last. These keep
// the real waits: the restart wait, then the firmware's reply time.
INSTANTIATE_TEST_SUITE_P(
    Failures, UpdateCommandFailureTest,
    ::testing::Values(
        FailureCase{"InvalidFile",
                    {},
                    ":0400000001020304F3\r\n:00000001FF\r\n",
                    {"fw.hex", " ", "Invalid HEX file...",
                     "Line 1: the checksum does not match (found F3, expected F2).",
                     ExpectedStateLine(StoppedAt::kBeforeConnection)}},
        // Erasing for an image of nothing would leave the instrument without firmware.
        FailureCase{"NoProgramData",
                    {},
                    ":00000001FF\r\n",
                    {"Decoding HEX file...", "Invalid HEX file...",
                     "The file holds no firmware to program (nothing below address 056000).",
                     ExpectedStateLine(StoppedAt::kBeforeConnection)}},
        FailureCase{
            "OtherDevice",
            {"--identity", "1234"},
            "",
            {"Unknown device", "Not connected...", ExpectedStateLine(StoppedAt::kConnected)}},
        FailureCase{"VerifyError",
                    {"--mismatch-address", "1024"},
                    "",
                    {"Error: -12 verifying memory address: 000400", "Verify error received...",
                     ExpectedStateLine(StoppedAt::kProgramming)}},
        FailureCase{"FirmwareMute",
                    {"--fw-mute"},
                    "",
                    {"Unable to connect to device with Velmira protocol.",
                     ExpectedStateLine(StoppedAt::kRestart)}},
        FailureCase{"ResourceWriteUnanswered",
                    {"--fw-silent-from", "3"},
                    "",
                    {"Failed to write device...", ExpectedStateLine(StoppedAt::kResources)}},
        FailureCase{"ResetUnanswered",
                    {"--fw-silent-from", "50"},
                    "",
                    {"Unable to reset device please press up and down arrow to manual device "
                     "reset.",
                     ExpectedStateLine(StoppedAt::kReset)}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Without --port the saved choice (none: "Autosearch") holds, and the search
// tries the platform's candidates. The instrument here spoils every reply
// from the erase on, which ends the run quickly once the search is shown.
TEST_F(UpdateCommandTest, SearchesTheCandidatePortsWhenNoPortIsGiven) {
  SimProcess sim({"--bad-checksum", "4", "--bad-checksum-always"});
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  Cli cli({kSample}, config_.Path(), {}, testing::kNoPorts + ":" + sim.Path());
  ASSERT_TRUE(cli.Started());
  EXPECT_EQ(cli.Wait(), 1);

  Lines out = SplitLines(cli.out);
  ASSERT_GE(out.size(), 8u) << cli.out;
  EXPECT_EQ(Lines(out.begin() + 5, out.begin() + 8),
            (Lines{"Device discovery...", "Device found connected to " + sim.Path(),
                   "Try to connect to port " + sim.Path()}));
  EXPECT_NE(cli.err.find("progress: Connection search: /nonexistent/lumo-tty\n"
                         "progress: Connection search: " +
                         sim.Path() + "\n"),
            std::string::npos)
      << cli.err;
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
}

// Ctrl+C during programming is the window's Abort: the run stops after the
// block in progress. On a terminal the progress is one line redrawn in place
// and cleared at the end.
TEST_F(UpdateCommandTest, InterruptAbortsTheRunAndExitsWith130) {
  SimProcess sim({"--baud", "9600"});  // about half a second per block
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  Pty terminal;
  ASSERT_TRUE(terminal.Ok());
  testing::ChildOptions on_terminal;
  on_terminal.stderr_terminal = &terminal;
  Cli cli({"--port", sim.Path(), kSample}, config_.Path(), on_terminal);
  ASSERT_TRUE(cli.Started());
  ASSERT_TRUE(cli.WaitFor("Writing memory address: 000000", cli.err)) << cli.out << cli.err;
  cli.Signal(SIGINT);

  EXPECT_EQ(cli.Wait(), 130);
  Lines out = SplitLines(cli.out);
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(Lines(out.end() - 2, out.end()),
            (Lines{"Operation aborted...", ExpectedStateLine(StoppedAt::kProgramming)}));
  EXPECT_NE(cli.err.find("\r\x1b[KWriting memory address: 000000  "), std::string::npos) << cli.err;
  EXPECT_NE(cli.err.find(" %  ["), std::string::npos);
  EXPECT_EQ(cli.err.find("progress: "), std::string::npos);
  ASSERT_GE(cli.err.size(), 4u);
  EXPECT_EQ(cli.err.substr(cli.err.size() - 4), "\r\x1b[K");
}

// Ctrl+C while the search waits on a port that stays silent, or talks and
// never answers, and is the only one listed: the wait ends at once (not
// after the reply time of 7 s) and the log says the search was cancelled.
TEST_F(UpdateCommandTest, InterruptDuringTheSearchCancelsIt) {
  Pty silent;
  ASSERT_TRUE(silent.Ok());
  SimProcess talkative({"--chatter", "20"});
  ASSERT_TRUE(talkative.Ok()) << talkative.Error();
  for (const std::string& port : {silent.SlavePath(), talkative.Path()}) {
    SCOPED_TRACE(port);
    Cli cli({kSample}, config_.Path(), {}, port);
    ASSERT_TRUE(cli.Started());
    ASSERT_TRUE(cli.WaitFor("progress: Connection search: " + port, cli.err)) << cli.err;
    auto interrupted = std::chrono::steady_clock::now();
    cli.Signal(SIGINT);

    EXPECT_EQ(cli.Wait(), 130);
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, std::chrono::seconds(5));
    Lines out = SplitLines(cli.out);
    ASSERT_GE(out.size(), 4u) << cli.out;
    EXPECT_EQ(Lines(out.end() - 4, out.end()),
              (Lines{"Device discovery...", "Device discovery cancelled.",
                     "Device not found. Please verify the connection cable.",
                     ExpectedStateLine(StoppedAt::kBeforeConnection)}));
  }
}

// The first Ctrl+C is seen at the run's next wait; the second ends the
// program at once. Here the first comes while a large file is checked.
TEST_F(UpdateCommandTest, SecondInterruptStopsAtOnce) {
  SimProcess sim;
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  const std::string large = files_ / "large.hex";
  ASSERT_TRUE(testing::WriteLargeHexFile(large, 48));
  Cli cli({"--port", sim.Path(), large}, config_.Path());
  ASSERT_TRUE(cli.Started());
  ASSERT_TRUE(cli.WaitFor("Validating Velmira firmware HEX file", cli.out)) << cli.out;

  // Signals do not queue: repeat until the program has seen two.
  int status = cli.Wait(SIGINT);

  EXPECT_EQ(status, 130);
  EXPECT_NE(cli.err.find("stopped at once"), std::string::npos) << cli.err;
  EXPECT_EQ(cli.out.find("Try to connect to port "), std::string::npos);
}

struct InterruptCase {
  const char* name;
  std::vector<std::string> sim_args;
  std::string line;  // Ctrl+C once the log shows a line that starts with it
  std::string sent;  // ... and the trace holds this text
  int times;         // that many times
  StoppedAt stopped;
};

class UpdateCommandInterruptTest : public UpdateCommandTest,
                                   public ::testing::WithParamInterface<InterruptCase> {};

// Ctrl+C in the long waits of a run: the wait ends (well before its end:
// 7 s twice for an instrument that runs its firmware instead of its
// bootloader), the log says the run was aborted and where the instrument
// stands, and the exit status is 130.
TEST_P(UpdateCommandInterruptTest, EndsTheWaitWithTheStateLine) {
  const InterruptCase& c = GetParam();
  SimProcess sim(c.sim_args);
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  const std::string trace = files_ / "wire.txt";
  Cli cli({"--port", sim.Path(), "--trace", trace, kSample}, config_.Path());
  ASSERT_TRUE(cli.Started());
  ASSERT_TRUE(cli.WaitFor("\n" + c.line, cli.out)) << cli.out;
  auto count = [&trace, &c] {
    const std::string text = TempFolder::ReadFile(trace);
    int found = 0;
    for (std::size_t at = 0; (at = text.find(c.sent, at)) != std::string::npos;
         at += c.sent.size()) {
      ++found;
    }
    return found;
  };
  while (c.times > 0 && count() < c.times) ASSERT_TRUE(cli.Collect(100)) << cli.out;
  const auto interrupted = std::chrono::steady_clock::now();
  cli.Signal(SIGINT);

  EXPECT_EQ(cli.Wait(), 130) << cli.out << cli.err;
  // The point of the case, with room for a loaded machine: far below the
  // 14 s of the two identification waits.
  EXPECT_LT(std::chrono::steady_clock::now() - interrupted, std::chrono::seconds(5));
  const Lines out = SplitLines(cli.out);
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(Lines(out.end() - 2, out.end()),
            (Lines{"Operation aborted...", ExpectedStateLine(c.stopped)}));
  EXPECT_EQ(sim.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, UpdateCommandInterruptTest,
    ::testing::Values(InterruptCase{"ConnectingToRunningFirmware",
                                    {"--firmware"},
                                    "Try to connect to port ",
                                    " -> ",  // the identification's request
                                    1,
                                    StoppedAt::kConnected},
                      InterruptCase{"RestartWait",
                                    {},
                                    "PLEASE WAIT. Do not disconnect the device.",
                                    "",
                                    0,
                                    StoppedAt::kRestart},
                      // The second record's reply never comes.
                      InterruptCase{"ResourceStage",
                                    {"--fw-silent-from", "3"},
                                    "Resources programming...",
                                    "$PVLMWMM",  // the second record, never answered
                                    2,
                                    StoppedAt::kResources}),
    [](const ::testing::TestParamInfo<InterruptCase>& info) { return info.param.name; });

// An instrument switched on normally on a named port: without --wait the
// run names it and ends with its own state line, exit 1, the JSON result
// saying the instrument was not touched; with --wait it waits there until
// the pilot sets it into programming mode (2 s after the port was first
// opened), then the update completes by itself.
TEST_F(UpdateCommandTest, AnInstrumentRunningItsFirmwareIsNamedOrWaitedFor) {
  const std::string firmware_runs =
      "The instrument was not touched: it runs its firmware. Set it into programming mode, then "
      "start again.";
  {
    // One run with --json: its log lines are the plain log's (CliJsonLines).
    SimProcess sim({"--firmware"});
    ASSERT_TRUE(sim.Ok()) << sim.Error();
    Cli cli({"--json", "--port", sim.Path(), kSample}, config_.Path());
    ASSERT_TRUE(cli.Started());
    EXPECT_EQ(cli.Wait(), 1);
    const Lines out = cli.Lines();
    ASSERT_GE(out.size(), 5u) << cli.out;
    auto log = [](const std::string& text, const char* severity) {
      return "{\"event\":\"log\",\"text\":\"" + text + "\",\"severity\":\"" + severity + "\"}";
    };
    EXPECT_EQ(Lines(out.end() - 5, out.end() - 1),
              (Lines{log("The Lumo on " + sim.Path() +
                             " runs its firmware (version 3.2-15); it must be in programming "
                             "mode to be updated.",
                         "notice"),
                     log(testing::kCableHint, "notice"), log(testing::kRecoverHint, "notice"),
                     log(firmware_runs, "notice")}));
    EXPECT_EQ(out.back().rfind("{\"event\":\"result\",\"exit\":1,\"outcome\":\"failed\","
                               "\"state\":\"untouched\",",
                               0),
              0u)
        << out.back();
  }
  {
    SimProcess sim({"--firmware", "--programming-after", "2"});
    ASSERT_TRUE(sim.Ok()) << sim.Error();
    Cli cli({"--wait", "--port", sim.Path(), kSample}, config_.Path());
    ASSERT_TRUE(cli.Started());
    EXPECT_EQ(cli.Wait(), 0) << cli.out << cli.err;
    const Lines out = cli.Lines();
    const auto told = std::find(out.begin(), out.end(),
                                "The Lumo on " + sim.Path() +
                                    " runs its firmware (version 3.2-15); it must be in "
                                    "programming mode to be updated.");
    ASSERT_NE(told, out.end()) << cli.out;
    EXPECT_NE(std::find(told, out.end(), "The instrument answers on " + sim.Path() + "."),
              out.end());
    EXPECT_NE(std::find(told, out.end(), "Update completed. Please disconnect your device."),
              out.end());
    EXPECT_NE(cli.err.find("progress: Waiting for the instrument in programming mode: 1 s"),
              std::string::npos)
        << cli.err;
  }
}

}  // namespace
}  // namespace lumo
