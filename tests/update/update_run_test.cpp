// The update run's file stage, its connection step and its clean-up: the
// paths that end before any instrument answers.
#include "update/update_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "files/firmware_file_reader.h"
#include "serial/system/system_serial_port.h"
#include "support/expected_log.h"
#include "support/hex_fixture.h"
#include "support/odd_paths.h"
#include "support/temp_folder.h"
#include "support/update_run_fixture.h"

namespace lumo {
namespace {

using testing::BoundedFifo;
using testing::CleanUpSequence;
using testing::ExpectedStateLine;
using testing::HexText;
using testing::kMissingPort;
using testing::OnPort;
using testing::ProgramBytes;
using testing::RecordingDisplay;
using testing::ResourceBytes;
using testing::Searching;
using testing::TempFolder;
using testing::WriteSparseFile;

const std::string kConnectionError =
    "No device or connection error. Please verify connection cable or try to change "
    "communication port and speed.";
// The last line of every run here: none gets as far as a port that opens.
const std::string kUntouched = ExpectedStateLine(StoppedAt::kBeforeConnection);

class UpdateRunTest : public ::testing::Test {
 protected:
  UpdateRunTest() {
    port_.SetStatusHook([this](PortStatus reason, int) {
      if (reason == PortStatus::kConnect) ++opens_;
    });
    display_.Watch(control_);
  }

  bool Run(const std::string& file, const RunRequest& request = OnPort(kMissingPort)) {
    UpdateRun run(port_, display_, control_, ReadFirmwareFile, Timing::Shortened(50));
    const RunResult result = run.Run(file, request);
    EXPECT_FALSE(run.Running());
    EXPECT_FALSE(port_.PortIsOpen());
    EXPECT_EQ(result.found_port, std::nullopt);
    return result.completed;
  }

  std::string Write(const std::string& name, const std::string& text) {
    return folder_.Write(name, text);
  }

  // The log after the two validating lines.
  std::vector<std::string> LogAfterValidating() const {
    EXPECT_GE(display_.log.size(), 2u);
    if (display_.log.size() < 2) return {};
    return {display_.log.begin() + 2, display_.log.end()};
  }

  TempFolder folder_;
  SystemSerialPort port_;
  RecordingDisplay display_;
  RunControl control_;
  int opens_ = 0;
};

TEST_F(UpdateRunTest, ForcedRunSaysSoFirst) {
  RunRequest forced = OnPort(kMissingPort);
  forced.full_update = true;
  EXPECT_FALSE(Run(folder_ / "absent.hex", forced));
  ASSERT_GE(display_.events.size(), 2u);
  EXPECT_EQ(display_.events[0], "log Full firmware and resources update mode.");
  EXPECT_EQ(display_.events[1].rfind("log Validating Velmira firmware HEX file: ", 0), 0u);
}

// The port and the speed of the request are the run's: a speed the request
// cannot run with is refused at the connection, after the file stage, and
// never reaches the port.
TEST_F(UpdateRunTest, TheRequestsSpeedIsRefusedAtTheConnection) {
  const std::string file = Write("fw.hex", HexText({{0, ProgramBytes(256, 1)}}));
  const std::string other = kMissingPort + "-other";
  EXPECT_FALSE(Run(file, OnPort(other, 57600)));
  EXPECT_EQ(
      LogAfterValidating(),
      (std::vector<std::string>{"Valid HEX file...", "Decoding HEX file...",
                                "Try to connect to port " + other, kConnectionError, kUntouched}));

  const int opens = opens_;
  display_.ClearLog();
  EXPECT_FALSE(Run(file, OnPort(kMissingPort, 1200)));
  EXPECT_EQ(LogAfterValidating(),
            (std::vector<std::string>{
                "Valid HEX file...", "Decoding HEX file...", kConnectionError,
                "The speed 1200 bit/s is too slow: the instrument's replies cannot arrive in time "
                "below 1509 bit/s.",
                kUntouched}));

  // A speed that is no number (a hand-edited settings file): the operator
  // reads the connection error, as for a port that does not open.
  display_.ClearLog();
  EXPECT_FALSE(Run(file, OnPort(kMissingPort, std::nullopt)));
  EXPECT_EQ(LogAfterValidating(),
            (std::vector<std::string>{"Valid HEX file...", "Decoding HEX file...", kConnectionError,
                                      kUntouched}));
  EXPECT_EQ(opens_, opens);
}

TEST(RunRequestTest, OneFunctionSaysWhetherARequestCanRun) {
  EXPECT_EQ(LowestUsableSpeed(), 1509);
  const struct {
    std::optional<int> speed;
    RequestRefusal refusal;
  } cases[] = {{std::nullopt, RequestRefusal::kSpeedNotANumber},
               {1, RequestRefusal::kSpeedTooSlow},
               {1508, RequestRefusal::kSpeedTooSlow},
               {1509, RequestRefusal::kNone},
               {115200, RequestRefusal::kNone}};
  for (const auto& c : cases) {
    EXPECT_EQ(Refusal(OnPort(kMissingPort, c.speed)), c.refusal) << c.speed.value_or(-1);
    EXPECT_EQ(Refusal(Searching({kMissingPort}, c.speed)), c.refusal) << c.speed.value_or(-1);
  }
}

struct FileCase {
  const char* name;
  std::string text;
  std::vector<std::string> log;  // after the validating lines; "*" matches any one line
};

class RefusedFileTest : public UpdateRunTest, public ::testing::WithParamInterface<FileCase> {};

// "<missing>", "<folder>", "<fifo>", "<large>" and "/dev/zero" name paths
// that are no firmware file; any other text is written to fw.hex.
TEST_P(RefusedFileTest, LogsWhyAndOpensNoPort) {
  const FileCase& c = GetParam();
  std::optional<BoundedFifo> fifo;
  std::string path = folder_ / "fw.hex";
  if (c.text == "<missing>") {
    path = folder_ / "absent.hex";
  } else if (c.text == "<folder>") {
    std::filesystem::create_directory(path);
  } else if (c.text == "<fifo>") {
    fifo.emplace(path);
    ASSERT_TRUE(fifo->Ok());
  } else if (c.text == "<large>") {
    ASSERT_TRUE(WriteSparseFile(path, kFirmwareFileLimit + 1));
  } else if (c.text == "/dev/zero") {
    path = c.text;
  } else {
    Write("fw.hex", c.text);
  }
  EXPECT_FALSE(Run(path));
  if (fifo) {
    EXPECT_FALSE(fifo->Fired()) << "the run waited on the FIFO";
  }

  ASSERT_GE(display_.log.size(), 2u);
  EXPECT_EQ(display_.log[0], "Validating Velmira firmware HEX file: \r\n" +
                                std::filesystem::path(path).filename().string());
  EXPECT_EQ(display_.log[1], " ");
  std::vector<std::string> rest = LogAfterValidating();
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back(), kUntouched);
  rest.pop_back();
  ASSERT_EQ(rest.size(), c.log.size()) << ::testing::PrintToString(rest);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (c.log[i] == "*") {
      EXPECT_FALSE(rest[i].empty());
    } else {
      EXPECT_EQ(rest[i], c.log[i]);
    }
  }
  EXPECT_EQ(opens_, 0);
  // The clean-up, then the state line.
  std::vector<std::string> tail(display_.events.end() - 1 - CleanUpSequence().size(),
                                display_.events.end() - 1);
  EXPECT_EQ(tail, CleanUpSequence());
  EXPECT_EQ(display_.events.back(), "log " + kUntouched);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFileTest,
    ::testing::Values(
        // Refused by the check: the closing line, then the line that decided
        // and why.
        FileCase{"BadChecksum",
                 ":10000000000102030405060708090A0B0C0D0E0F00\r\n:00000001FF\r\n",
                 {"Invalid HEX file...",
                  "Line 1: the checksum does not match (found 00, expected 78)."}},
        FileCase{
            "ChecksumCutToOneDigit",
            ":0400000001020304F2\r\n:00000001F\r\n",
            {"Invalid HEX file...", "Line 2: the checksum does not match (found F, expected FF)."}},
        FileCase{"NoEndOfFile",
                 ":0400000001020304F2\r\n\r\n",
                 {"Invalid HEX file...",
                  "The file ends at line 2 without an end-of-file record (:00000001FF)."}},
        FileCase{"Empty", "", {"Invalid HEX file...", "The file is empty."}},
        FileCase{"NotARecordLine",
                 ":0400000001020304F2\r\n;comment\r\n:00000001FF\r\n",
                 {"Invalid HEX file...",
                  "Line 2 starts with \";comment\" instead of ':' (the start of a record)."}},
        FileCase{"ByteOrderMark",
                 "\xEF\xBB\xBF:0400000001020304F2\r\n:00000001FF\r\n",
                 {"Invalid HEX file...",
                  "Line 1 starts with \"\\xEF\\xBB\\xBF:04000000...\" instead of ':' (the start "
                  "of a record)."}},
        // A binary file's first line may look like text; the bytes after it
        // do not.
        FileCase{"Binary",
                 std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16),
                 {"Invalid HEX file...", "This is not an Intel HEX text file."}},
        FileCase{"Utf16",
                 std::string("\xFF\xFE:\0000\0000\0\r\0\n\0", 12),
                 {"Invalid HEX file...", "This is not an Intel HEX text file."}},
        // Damage far after the line that decided leaves that line's reason.
        FileCase{"BadChecksumBeforeBinaryTail",
                 ":0400000001020304F3\r\n" + std::string(2000, ' ') + std::string(8, '\0'),
                 {"Invalid HEX file...",
                  "Line 1: the checksum does not match (found F3, expected F2)."}},
        // Raised by the file layer: the same closing line, then its message.
        FileCase{"Unreadable", "<missing>", {"Invalid HEX file...", "*"}},
        FileCase{
            "FieldNotHex", ":0400000001020G04F2\r\n:00000001FF\r\n", {"Invalid HEX file...", "*"}},
        FileCase{"BlankLineBeforeEnd",
                 ":0400000001020304F2\r\n \r\n:00000001FF\r\n",
                 {"Valid HEX file...", "Decoding HEX file...", "Invalid HEX file...", "*"}},
        // Refused whole, each with the path and the reason.
        FileCase{"Folder", "<folder>", {"Invalid HEX file...", "*"}},
        FileCase{"Fifo", "<fifo>", {"Invalid HEX file...", "*"}},
        FileCase{"DevZero",
                 "/dev/zero",
                 {"Invalid HEX file...",
                  "cannot read the firmware file /dev/zero: it is a character device, not a "
                  "regular file"}},
        FileCase{"Oversized", "<large>", {"Invalid HEX file...", "*"}},
        // Decoded, then refused: the update would erase the firmware and
        // write nothing, fold data onto low addresses, or lose one of two
        // values given to one address.
        FileCase{"OnlyEndOfFile",
                 ":00000001FF\r\n",
                 {"Valid HEX file...", "Decoding HEX file...", "Invalid HEX file...",
                  "The file holds no firmware to program (nothing below address 056000)."}},
        FileCase{"OnlyResources",
                 HexText({{0x56000, ResourceBytes(16, 16)}}),
                 {"Valid HEX file...", "Decoding HEX file...", "Invalid HEX file...",
                  "The file holds no firmware to program (nothing below address 056000)."}},
        FileCase{"SegmentAddress",
                 ":10000000000102030405060708090A0B0C0D0E0F78\r\n:020000021000EC\r\n"
                 ":10100000000102030405060708090A0B0C0D0E0F68\r\n:00000001FF\r\n",
                 {"Valid HEX file...", "Decoding HEX file...", "Invalid HEX file...",
                  "Line 2 holds an extended segment address record (:020000021000EC); files "
                  "that place data by segment are not taken."}},
        FileCase{"OverlapWithOtherBytes",
                 ":10000000000102030405060708090A0B0C0D0E0F78\r\n:0100050009F1\r\n"
                 ":00000001FF\r\n",
                 {"Valid HEX file...", "Decoding HEX file...", "Invalid HEX file...",
                  "Lines 1 and 2 give address 000005 different values."}},
        // Block 256 would be written as block 0, over the first resources.
        FileCase{
            "ResourcesBeyondBlock255",
            HexText({{0, ProgramBytes(256, 1)},
                     {0x56000, ResourceBytes(16, 16)},
                     {0x100000, ResourceBytes(16, 1)}}),
            {"Valid HEX file...", "Decoding HEX file...", "Invalid HEX file...",
             "Resource data at address 100000 lies beyond the instrument's resource blocks."}}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return info.param.name; });

TEST_F(UpdateRunTest, ResourcesUpToTheLastBlockAreTaken) {
  EXPECT_FALSE(
      Run(Write("fw.hex", HexText({{0, ProgramBytes(256, 1)}, {0xFFFF0, ResourceBytes(16, 16)}}))));
  EXPECT_EQ(LogAfterValidating(),
            (std::vector<std::string>{"Valid HEX file...", "Decoding HEX file...",
                                      "Try to connect to port " + kMissingPort, kConnectionError,
                                      kUntouched}));
}

// More ports than the search takes: the log says so once, and the first
// 100 are tried.
TEST_F(UpdateRunTest, CutPortListIsNamedInTheLog) {
  const std::string file = Write("fw.hex", HexText({{0, ProgramBytes(256, 1)}}));
  RunRequest request = Searching({});
  auto& search = std::get<SearchPorts>(request.target);
  for (int i = 0; i < 100; ++i) search.ports.push_back(kMissingPort + std::to_string(i));
  search.offered = 130;
  UpdateRun run(port_, display_, control_, ReadFirmwareFile, Timing::Shortened(1000));

  EXPECT_FALSE(run.Run(file, request).completed);

  EXPECT_EQ(LogAfterValidating(),
            (std::vector<std::string>{
                "Valid HEX file...", "Decoding HEX file...", "Device discovery...",
                "The system lists 130 ports; only the first 100 are "
                "searched.",
                "No serial port is present: plug in the instrument's cable.",
                "A USB serial adapter appears as /dev/ttyUSB0 or /dev/ttyACM0 (or a higher "
                "number) once it is plugged in.",
                "Device not found. Please verify the connection cable.",
                "The instrument was not touched: no serial port is present. Plug in the "
                "instrument's cable, then start again."}));
}

}  // namespace
}  // namespace lumo
