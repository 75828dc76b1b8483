// Whole update runs against the virtual instrument over pseudo-terminals,
// with the waits cut short: search, identification, erase, programming,
// restart and the instrument stage, compared line by line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/firmware_file_reader.h"
#include "files/replace_file.h"
#include "serial/result_code.h"
#include "serial/system/port_device.h"
#include "serial/system/system_serial_port.h"
#include "support/expected_log.h"
#include "support/hex_fixture.h"
#include "support/image_text.h"
#include "support/pty.h"
#include "support/sim_update_run_fixture.h"
#include "update/update_run.h"

namespace lumo {
namespace {

using testing::BootloaderStages;
using testing::Concat;
using testing::ExpectedStateLine;
using testing::HexText;
using testing::kCableHint;
using testing::kMissingPort;
using testing::kRecoverHint;
using testing::kSample;
using testing::OnPort;
using testing::ProgramBytes;
using testing::ReadLines;
using testing::RecordingDisplay;
using testing::ResourceBytes;
using testing::RowLinesOf;
using testing::Searching;
using testing::SimProcess;

using Lines = std::vector<std::string>;

Lines FileStage(const std::string& name) {
  return {"Validating Velmira firmware HEX file: \r\n" + name, " ", "Valid HEX file...",
          "Decoding HEX file..."};
}

const Lines kNoResourcesEnd = {" ", "No resources to update.", " ",
                               "Update completed. Please disconnect your device.",
                               "Now you can close Lumoloader."};

class UpdateRunSimTest : public testing::SimUpdateRunTest {
 protected:
  std::string WriteFile(const std::string& text) { return folder_.Write("fw.hex", text); }

  bool Run(const std::string& file) { return Run(file, request_); }
  bool Run(const std::string& file, const RunRequest& request) {
    display_.ClearLog();
    display_.events.clear();
    result_ = run_->Run(file, request);
    EXPECT_FALSE(port_.PortIsOpen());
    return result_.completed;
  }

  RunResult result_;  // the last Run's
};

// The sample firmware through a fixed port: every stage, the resources
// rewritten (the file's version 16 against the instrument's 3.2-15), and the
// instrument's program memory equal to the decoded image afterwards.
TEST_F(UpdateRunSimTest, FixedPortRunProgramsTheImageAndTheResources) {
  const std::string port = StartSim().Path();
  Choose(OnPort(port));

  EXPECT_TRUE(Run(kSample));

  EXPECT_EQ(display_.log,
            Concat({FileStage("sample.hex"),
                    BootloaderStages(port),
                    {"Resources version check... ", " ", "Model found: Lumo  Version: 3.2-15", " ",
                     "Resources programming...", "Device resources programming finished.", " ",
                     "Update completed. Please disconnect your device.",
                     "Now you can close Lumoloader."}}));
  // What was written, as the run counted it.
  EXPECT_EQ(result_.program_blocks, 40);
  EXPECT_EQ(result_.resource_records, 48);
  EXPECT_GT(result_.elapsed, std::chrono::steady_clock::duration::zero());
  ASSERT_EQ(sim_->Stop(), 0);
  EXPECT_EQ(ReadLines(Dump()), RowLinesOf(run_->Image().program));
  ASSERT_EQ(run_->Image().resources.size(), 48u);
  Lines transcript = ReadLines(Transcript());
  EXPECT_EQ(std::count_if(transcript.begin(), transcript.end(),
                          [](const std::string& line) {
                            return line.find("$PVLMWMM,") != std::string::npos;
                          }),
            48);
}

// The search skips a port that does not open, a device that is not the
// instrument and one that talks without ever answering, and returns the port
// it found, which a next run given that port goes straight to. The operator's
// choice stays as it was. Abort is offered from the search to the clean-up.
TEST_F(UpdateRunSimTest, SearchFindsTheInstrumentOnTheFourthCandidateAndKeepsIt) {
  SimProcess other({"--identity", "1234"});
  ASSERT_TRUE(other.Ok()) << other.Error();
  SimProcess talkative({"--chatter", "5"});
  ASSERT_TRUE(talkative.Ok()) << talkative.Error();
  const std::string port = StartSim().Path();
  Choose(Searching({kMissingPort, other.Path(), talkative.Path(), port}));
  const std::string file = WriteFile(HexText({{0, ProgramBytes(512, 3)}}));

  EXPECT_TRUE(Run(file));

  EXPECT_EQ(display_.log, Concat({FileStage("fw.hex"),
                                 {"Device discovery...", "Device found connected to " + port},
                                 BootloaderStages(port),
                                 kNoResourcesEnd}));
  EXPECT_EQ(display_.Events({"progress Connection search: "}),
            (Lines{"progress Connection search: " + kMissingPort,
                   "progress Connection search: " + other.Path(),
                   "progress Connection search: " + talkative.Path(),
                   "progress Connection search: " + port}));
  // The search's line is gone once it found the instrument, not left
  // standing through the connection and the erase.
  const Lines until_erase = display_.Events({"progress", "log Device found", "log Erasing..."});
  const auto found =
      std::find(until_erase.begin(), until_erase.end(), "log Device found connected to " + port);
  ASSERT_GE(until_erase.end() - found, 3) << ::testing::PrintToString(until_erase);
  EXPECT_EQ(Lines(found + 1, found + 3), (Lines{"progress ", "log Erasing..."}));
  EXPECT_EQ(display_.Events({"abort"}), (Lines{"abort shown", "abort hidden"}));
  EXPECT_EQ(result_.found_port, port);

  // The instrument is back in its bootloader after the reset.
  EXPECT_TRUE(Run(file, OnPort(port)));
  EXPECT_EQ(result_.found_port, std::nullopt);
  EXPECT_EQ(display_.log, Concat({FileStage("fw.hex"), BootloaderStages(port), kNoResourcesEnd}));
}

struct SearchCase {
  const char* name;
  bool abort;
  Lines log;  // from "Device discovery..." on
  Lines progress;
};

class SearchWithoutInstrumentTest : public UpdateRunSimTest,
                                    public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchWithoutInstrumentTest, EndsWithDeviceNotFound) {
  Choose(Searching({kMissingPort, kMissingPort + "2"}));
  if (GetParam().abort) {
    control_.SetPump([this] {
      if (display_.log.back() == "Device discovery...") control_.RequestAbort();
    });
  }
  EXPECT_FALSE(Run(WriteFile(HexText({{0, ProgramBytes(256, 1)}}))));

  EXPECT_EQ(LogFrom("Device discovery..."), GetParam().log);
  EXPECT_EQ(display_.Events({"progress Connection search: "}), GetParam().progress);
  EXPECT_EQ(result_.found_port, std::nullopt);
  // The operator's own cancel is no failure: its lines are notices.
  const Severity closing = GetParam().abort ? Severity::kNotice : Severity::kError;
  EXPECT_EQ(*(display_.severities.end() - 2), closing);
  if (GetParam().abort) {
    EXPECT_EQ(*(display_.severities.end() - 3), Severity::kNotice);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Searches, SearchWithoutInstrumentTest,
    ::testing::Values(SearchCase{"NoPortPresent",
                                 false,
                                 {"Device discovery...",
                                  "No serial port is present: plug in the instrument's cable.",
                                  "A USB serial adapter appears as /dev/ttyUSB0 or /dev/ttyACM0 "
                                  "(or a higher number) once it is plugged in.",
                                  "Device not found. Please verify the connection cable.",
                                  "The instrument was not touched: no serial port is present. "
                                  "Plug in the instrument's cable, then start again."},
                                 {"progress Connection search: " + kMissingPort,
                                  "progress Connection search: " + kMissingPort + "2"}},
                      SearchCase{"Aborted",
                                 true,
                                 {"Device discovery...", "Device discovery cancelled.",
                                  "Device not found. Please verify the connection cable.",
                                  ExpectedStateLine(StoppedAt::kBeforeConnection)},
                                 {}}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

// Abort while the search waits for a reply, on a silent port or one that
// talks without answering, and the only one in the list: the wait ends, and
// the log says the search was cancelled.
TEST_F(UpdateRunSimTest, AbortEndsTheWaitOfTheSearch) {
  testing::Pty silent;
  ASSERT_TRUE(silent.Ok());
  SimProcess talkative({"--chatter", "20"});
  ASSERT_TRUE(talkative.Ok()) << talkative.Error();
  for (const std::string& port : {silent.SlavePath(), talkative.Path()}) {
    SCOPED_TRACE(port);
    Choose(Searching({port}));
    run_ = std::make_unique<UpdateRun>(port_, display_, control_, ReadFirmwareFile, Timing{});
    // The first pump after the port has been opened is the wait's own.
    control_.SetPump([this] {
      if (port_.PortIsOpen()) control_.RequestAbort();
    });

    EXPECT_FALSE(Run(WriteFile(HexText({{0, ProgramBytes(256, 1)}}))));

    EXPECT_EQ(LogFrom("Device discovery..."),
              (Lines{"Device discovery...", "Device discovery cancelled.",
                     "Device not found. Please verify the connection cable.",
                     ExpectedStateLine(StoppedAt::kBeforeConnection)}));
    EXPECT_EQ(display_.progress, "");
  }
}

// Abort while a stage waits for an instrument that has gone silent: the
// wait ends at once instead of after the whole reply time and its retries,
// and the stage ends as aborted, not as a failed exchange.
TEST_F(UpdateRunSimTest, AbortEndsTheWaitOfEveryStageThatShowsIt) {
  struct Case {
    const char* stage;
    std::vector<std::string> sim_args;
  };
  const Case cases[] = {
      {"Erasing...", {"--silent-from-command", "3"}},
      {"Programming...", {"--silent-from-command", "2"}},
      {"Reading...", {"--load", kSample, "--silent-from-exchange", "5"}},
      {"Comparing...", {"--load", kSample, "--silent-from-exchange", "5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    display_.ClearLog();
    const std::string port = StartSim(c.sim_args).Path();
    Choose(OnPort(port));
    Timing timing = Timing::Shortened(10);
    timing.frame_byte_timeout_ms = Timing{}.frame_byte_timeout_ms;
    run_ = std::make_unique<UpdateRun>(port_, display_, control_, ReadFirmwareFile, timing);
    // Abort at the first pump well after the stage began: by then the
    // instrument has stopped answering, so only a pump inside the wait sees it.
    std::optional<std::chrono::steady_clock::time_point> began;
    display_.on_log = [&](const std::string& text) {
      if (text == c.stage) began = std::chrono::steady_clock::now();
    };
    control_.SetPump([&] {
      if (began && std::chrono::steady_clock::now() - *began > std::chrono::milliseconds(150)) {
        control_.RequestAbort();
      }
    });

    bool done;
    if (std::string(c.stage) == "Reading...") {
      ReplacementFile copy(folder_ / "copy.hex");
      done = run_->Read(copy, request_).completed;
    } else if (std::string(c.stage) == "Comparing...") {
      done = run_->Verify(kSample, request_).completed;
    } else {
      done = Run(kSample);
    }
    EXPECT_FALSE(done);
    Lines log = LogFrom(c.stage);
    ASSERT_GE(log.size(), 2u) << ::testing::PrintToString(display_.log);
    EXPECT_EQ(Lines(log.begin(), log.begin() + 2), (Lines{c.stage, "Operation aborted..."}));
    control_.SetPump({});
    display_.on_log = {};
  }
}

// The real device, except that it refuses one speed, as a driver that cannot
// make it does.
class RefusesSpeed12345 : public PortDevice {
 public:
  int Open(const std::string& name) override { return device_->Open(name); }
  int Configure(int speed) override {
    return speed == 12345 ? kPortWrongParameter : device_->Configure(speed);
  }
  void Close() override { device_->Close(); }
  int Purge() override { return device_->Purge(); }
  int Drain() override { return device_->Drain(); }
  std::size_t Write(const std::uint8_t* data, std::size_t count, int stall_timeout_ms,
                    int* error) override {
    return device_->Write(data, count, stall_timeout_ms, error);
  }
  std::size_t Read(std::uint8_t* buffer, std::size_t capacity, int timeout_ms,
                   int* error) override {
    return device_->Read(buffer, capacity, timeout_ms, error);
  }

 private:
  std::unique_ptr<PortDevice> device_ = MakeNativePortDevice();
};

// A speed the port does not take stops the run at the connection, with a
// line that names the speed, and nothing reaches the instrument.
TEST_F(UpdateRunSimTest, RefusedSpeedStopsAtTheConnectionAndSendsNothing) {
  const std::string port = StartSim().Path();
  SystemSerialPort refusing(
      []() -> std::unique_ptr<PortDevice> { return std::make_unique<RefusesSpeed12345>(); });
  UpdateRun run(refusing, display_, control_, ReadFirmwareFile, Timing::Shortened(10));
  EXPECT_FALSE(run.Run(WriteFile(HexText({{0, ProgramBytes(256, 1)}})), OnPort(port, 12345))
                   .completed);

  EXPECT_EQ(LogFrom("Try to connect to port "),
            (Lines{"Try to connect to port " + port, kConnectionErrorLine,
                   "The port cannot be set to 12345 bit/s.",
                   ExpectedStateLine(StoppedAt::kBeforeConnection)}));
  EXPECT_FALSE(refusing.PortIsOpen());
  ASSERT_EQ(sim_->Stop(), 0);
  EXPECT_EQ(ReadLines(Transcript()), Lines{});
}

struct IdentityCase {
  const char* name;
  std::vector<std::string> sim_args;
  Lines log;  // after "Try to connect to port ..."
};

class IdentityTest : public UpdateRunSimTest, public ::testing::WithParamInterface<IdentityCase> {};

// Accepted devices go on to the erase, which the operator aborts at once:
// nothing is programmed.
TEST_P(IdentityTest, AcceptsTheInstrumentAndOlderBootloadersOnly) {
  const std::string port = StartSim(GetParam().sim_args).Path();
  Choose(OnPort(port));
  display_.on_log = [this](const std::string& text) {
    if (text == "Erasing...") control_.RequestAbort();
  };

  EXPECT_FALSE(Run(WriteFile(HexText({{0, ProgramBytes(512, 5)}}))));

  Lines log = LogFrom("Try to connect to port ");
  ASSERT_FALSE(log.empty());
  // The erase was not sent: the instrument is as it was.
  EXPECT_EQ(Lines(log.begin() + 1, log.end()),
            Concat({GetParam().log, {ExpectedStateLine(StoppedAt::kConnected)}}));
  ASSERT_EQ(sim_->Stop(), 0);
  EXPECT_EQ(ReadLines(Dump()), Lines{});
}

const Lines kAbortedErase = {"Erasing...", "Operation aborted..."};

INSTANTIATE_TEST_SUITE_P(
    Devices, IdentityTest,
    ::testing::Values(
        IdentityCase{"Lumo", {}, Concat({{"Connected to Velmira Lumo.", " "}, kAbortedErase})},
        IdentityCase{"OlderBootloader",
                     {"--boot-version", "2.10"},
                     Concat({{"Firmware boot ver.:2.10", " "}, kAbortedErase})},
        IdentityCase{"NoIdentity",
                     {"--identity", "0", "--boot-version", "1.5"},
                     Concat({{"Firmware boot ver.:1.5", " "}, kAbortedErase})},
        IdentityCase{"OtherDevice", {"--identity", "1234"}, {"Unknown device", "Not connected..."}},
        IdentityCase{
            "Silent",
            {"--silent-from-command", "1"},
            {"Error: Serial port time out error.", kCableHint, kRecoverHint, "Not connected..."}},
        IdentityCase{
            "Talkative",
            {"--chatter", "5"},
            {"Error: Serial port time out error.", kCableHint, kRecoverHint, "Not connected..."}}),
    [](const ::testing::TestParamInfo<IdentityCase>& info) { return info.param.name; });

// Something thrown from deep inside a stage, with the port open: one log
// line says so, and the clean-up still closes the port and restores the
// window.
TEST_F(UpdateRunSimTest, UnexpectedErrorInsideAStageEndsThroughTheCleanUp) {
  const std::string port = StartSim().Path();
  Choose(OnPort(port));
  display_.on_log = [](const std::string& text) {
    if (text == "Erasing...") throw std::runtime_error("the window went away");
  };

  EXPECT_FALSE(Run(WriteFile(HexText({{0, ProgramBytes(256, 2)}}))));

  EXPECT_EQ(LogFrom("Erasing..."),
            (Lines{"Erasing...", "Update stopped by an unexpected error: the window went away",
                   ExpectedStateLine(StoppedAt::kConnected)}));
  // The clean-up, then the state line.
  Lines tail(display_.events.end() - 1 - testing::CleanUpSequence().size(),
             display_.events.end() - 1);
  EXPECT_EQ(tail, testing::CleanUpSequence());
  EXPECT_FALSE(run_->Running());
}

// A block that reads back wrong: every block is still written, and the run
// stops before the verify-OK, leaving the instrument in its bootloader.
TEST_F(UpdateRunSimTest, VerifyErrorWritesEveryBlockAndSendsNoVerifyOk) {
  const std::string port = StartSim({"--mismatch-address", "200"}).Path();
  Choose(OnPort(port));

  EXPECT_FALSE(Run(WriteFile(HexText({{0, ProgramBytes(1024, 9)}}))));

  EXPECT_EQ(LogFrom("Programming..."),
            (Lines{"Programming...", "Error: -12 verifying memory address: 000080",
                   "Verify error received...", ExpectedStateLine(StoppedAt::kProgramming)}));
  EXPECT_EQ(result_.stopped_at, StoppedAt::kProgramming);
  EXPECT_EQ(result_.program_blocks, 4);
  EXPECT_EQ(result_.resource_records, 0);
  ASSERT_EQ(sim_->Stop(), 0);
  EXPECT_EQ(ReadLines(Dump()), RowLinesOf(run_->Image().program));
  Lines transcript = ReadLines(Transcript());
  auto requests = [&](const std::string& command) {
    return std::count_if(transcript.begin(), transcript.end(), [&](const std::string& line) {
      return line.rfind("bootloader " + command + " ", 0) == 0;
    });
  };
  EXPECT_EQ(requests("02"), 4);
  EXPECT_EQ(requests("08"), 0);
}

}  // namespace
}  // namespace lumo
