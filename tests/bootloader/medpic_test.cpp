// The bootloader commands through the real serial port against the virtual
// instrument on a pseudo-terminal.
#include "bootloader/medpic.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/hex_digits.h"
#include "serial/system/system_serial_port.h"
#include "support/image_text.h"
#include "support/scripted_port.h"
#include "support/sim_on_pty.h"

namespace lumo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Texts = std::vector<std::string>;

// Replies come at once; only the silence tests wait this long for a byte.
constexpr int kByteTimeoutMs = 300;

using testing::MakeBlocks;
using testing::RowLinesOf;
using Outcome = BootloaderResult::Outcome;

// A command that completed, and the ways one does not.
constexpr BootloaderResult kDone = BootloaderResult::Value(0);
constexpr BootloaderResult kAborted = BootloaderResult::Of(Outcome::kAborted);
constexpr BootloaderResult kVerifyFailed = BootloaderResult::Of(Outcome::kVerifyFailed);
constexpr BootloaderResult kEchoedRequest = BootloaderResult::Of(Outcome::kEchoedRequest);
constexpr BootloaderResult kTimedOut = BootloaderResult::PortError(kPortTimeout);
constexpr BootloaderResult kBadChecksum =
    BootloaderResult::Failed(FrameResult::Failure(FrameResult::Outcome::kBadChecksum));

// A block report as a short text: "done 000080 2/3", "differs 000080",
// "write failed 000000", "short read 000200 248".
std::string Describe(const BlockReport& report) {
  const std::string address = HexNumber(static_cast<std::uint32_t>(report.address), 6);
  switch (report.kind) {
    case BlockReport::Kind::kDone:
      return "done " + address + " " + std::to_string(report.done) + "/" +
             std::to_string(report.total);
    case BlockReport::Kind::kDiffers:
      return "differs " + address;
    case BlockReport::Kind::kWriteFailed:
      return "write failed " + address;
    case BlockReport::Kind::kReadBackFailed:
      return "read-back failed " + address;
    case BlockReport::Kind::kReadFailed:
      return "read failed " + address;
    case BlockReport::Kind::kShortRead:
      return "short read " + address + " " + std::to_string(report.bytes);
  }
  return "?";
}

class BootloaderTest : public ::testing::Test {
 protected:
  void Start(sim::InstrumentOptions options = {}) {
    sim_ = std::make_unique<testing::SimOnPty>(std::move(options));
    ASSERT_TRUE(sim_->Ok()) << sim_->Error();
    port_.OpenPort(sim_->Path());
    ASSERT_TRUE(port_.PortIsOpen()) << port_.LastErrorCode();
    port_.ConfigurePort(115200);
    control_.SetPump([this] { ++pumps_; });
  }
  std::vector<Bytes> Requests() {
    return sim_->WithEngine([](sim::VirtualInstrument& e) { return e.Requests(); });
  }
  std::vector<std::string> Dump() {
    return sim_->WithEngine([](sim::VirtualInstrument& e) { return RowLinesOf(e.WrittenRows()); });
  }

  // Keeps every report of a block loop in `reports_`.
  BlockReporter Record() {
    return [this](const BlockReport& report) { reports_.push_back(Describe(report)); };
  }
  BootloaderResult Program(const std::vector<ImageBlock>& blocks) {
    return boot_.ProgramBlocks(blocks, Record());
  }

  std::unique_ptr<testing::SimOnPty> sim_;
  SystemSerialPort port_;
  Texts reports_;
  RunControl control_;
  int pumps_ = 0;
  Bootloader boot_{port_, control_, kByteTimeoutMs};
};

TEST_F(BootloaderTest, ReadsVersionAndIdentity) {
  Start();
  std::optional<BootVersion> version = BootVersion{9, 9};
  EXPECT_EQ(boot_.ReadBootVersion(version), BootloaderResult::Value(5));
  EXPECT_EQ(version, (BootVersion{2, 11}));
  EXPECT_EQ(boot_.ReadDeviceId(), BootloaderResult::Value(kDeviceIdentity));
  EXPECT_EQ(Requests(), (std::vector<Bytes>{{0x00, 0x02}, {0x01, 0x01, 0x00, 0x00, 0xFF}}));
}

TEST_F(BootloaderTest, IdentityVariants) {
  struct Case {
    const char* name;
    sim::InstrumentOptions options;
    BootloaderResult identity;
  };
  sim::InstrumentOptions other, header_only, silent;
  other.device_identity = 0x1234;
  header_only.identity_header_only = true;
  silent.silent_from_exchange = 1;
  // A reply of the request's header alone is what an echoing port returns:
  // the identity read's reply carries data.
  const Case cases[] = {{"other device", other, BootloaderResult::Value(0x1234)},
                        {"the request's header only", header_only, kEchoedRequest},
                        {"silent", silent, kTimedOut}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    port_.ClosePort();
    Start(c.options);
    EXPECT_EQ(boot_.ReadDeviceId(), c.identity);
  }
}

// A loopback plug returns every request as it went out. The identification
// replies carry data, so their own request coming back is no reply; erase
// and verify-OK may be answered with the request's bytes and stay replies.
TEST(BootloaderEchoTest, OnlyIdentificationRequestsSentBackAreRefused) {
  class LoopbackPort : public testing::ScriptedPort {
   public:
    int WriteBlock(const std::uint8_t* data, std::size_t count) override {
      Feed(Bytes(data, data + count));
      return ScriptedPort::WriteBlock(data, count);
    }
  };
  LoopbackPort port;
  RunControl control;
  Bootloader boot(port, control, kByteTimeoutMs);
  std::optional<BootVersion> version = BootVersion{9, 9};
  EXPECT_EQ(boot.ReadBootVersion(version), kEchoedRequest);
  EXPECT_EQ(version, std::nullopt);
  EXPECT_EQ(boot.ReadDeviceId(), kEchoedRequest);
  EXPECT_EQ(boot.EraseRange(EraseStart, EraseEnd), kDone);
  const BootloaderResult verified = boot.SendVerifyOk();
  EXPECT_TRUE(verified.Ok() && verified.value > 0);
}

// A reply cut off right after an escape byte leaves the port's time-out as
// its LastErrorCode, and that is what the command comes to, as every failed
// exchange of a command does: the operator reads the time-out line.
TEST(BootloaderPortErrorTest, AReplyCutAfterAnEscapeIsThePortsTimeOut) {
  testing::ScriptedPort port;
  const Bytes cut = {0x55, 0x55, 0x01, 0x05};
  port.replies = {cut, cut, cut, cut};
  RunControl control;
  Bootloader boot(port, control, 5);
  EXPECT_EQ(boot.ReadDeviceId(), kTimedOut);
  EXPECT_EQ(port.writes.size(), 2u);  // a spoiled reply is asked for again
  EXPECT_EQ(boot.SendVerifyOk(), kTimedOut);
}

TEST_F(BootloaderTest, SilentVersionRequestLeavesNoVersion) {
  sim::InstrumentOptions o;
  o.silent_from_command = 0x00;
  Start(o);
  std::optional<BootVersion> version = BootVersion{9, 9};
  EXPECT_EQ(boot_.ReadBootVersion(version), kTimedOut);
  EXPECT_EQ(version, std::nullopt);
}

TEST_F(BootloaderTest, ErasesProgramMemoryWithOneRequest) {
  Start();
  EXPECT_EQ(boot_.EraseRange(EraseStart, EraseEnd), kDone);
  EXPECT_EQ(Requests(), (std::vector<Bytes>{{0x03, 0xAA, 0x00, 0x00, 0x00}}));
  // A look for Abort before the request (a slow reply adds one per slice).
  EXPECT_GE(pumps_, 1);
}

TEST_F(BootloaderTest, EraseRangeStepsByItsPageCountAndRefusesAZeroCount) {
  Start();
  EXPECT_EQ(boot_.EraseRange(0x400, 0x400 + 3 * 1024 - 1), kDone);
  // 300 pages carry the count 300 mod 256 = 44: commands 44 pages apart.
  EXPECT_EQ(boot_.EraseRange(0, 300 * 1024 - 1), kDone);
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 8u);
  EXPECT_EQ(requests[0], (Bytes{0x03, 0x03, 0x00, 0x04, 0x00}));
  EXPECT_EQ(requests[2], (Bytes{0x03, 44, 0x00, 0xB0, 0x00}));
  // Under one page the count is 0 and the loop could never advance.
  EXPECT_EQ(boot_.EraseRange(0, 100), BootloaderResult::Of(Outcome::kRefused));
  EXPECT_EQ(Requests().size(), 8u);
}

TEST_F(BootloaderTest, AbortBeforeAnythingIsSent) {
  Start();
  control_.RequestAbort();
  EXPECT_EQ(boot_.EraseRange(EraseStart, EraseEnd), kAborted);
  EXPECT_EQ(Program(MakeBlocks(0, 2)), kAborted);
  EXPECT_TRUE(Requests().empty());
  EXPECT_TRUE(reports_.empty());
}

TEST_F(BootloaderTest, AbortBetweenBlocksKeepsWhatWasWritten) {
  Start();
  // The operator's Abort comes in the first look after the first block.
  control_.SetPump([this] {
    if (!reports_.empty()) control_.RequestAbort();
  });
  const std::vector<ImageBlock> blocks = MakeBlocks(0, 3);
  EXPECT_EQ(Program(blocks), kAborted);
  EXPECT_EQ(Requests().size(), 2u);  // one write, one read-back
  EXPECT_EQ(Dump(), RowLinesOf(std::span(blocks).first(1)));
  EXPECT_EQ(reports_, (Texts{"done 000000 1/3"}));
}

TEST_F(BootloaderTest, ProgramsTwoBlocksWithProgress) {
  Start();
  const std::vector<ImageBlock> blocks = MakeBlocks(0, 2);
  EXPECT_EQ(Program(blocks), kDone);
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].size(), 261u);
  EXPECT_EQ(Bytes(requests[0].begin(), requests[0].begin() + 5),
            (Bytes{0x02, 0x01, 0x00, 0x00, 0x00}));
  EXPECT_EQ(requests[1], (Bytes{0x01, 0x40, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Bytes(requests[2].begin(), requests[2].begin() + 5),
            (Bytes{0x02, 0x01, 0x80, 0x00, 0x00}));
  EXPECT_EQ(reports_, (Texts{"done 000000 1/2", "done 000080 2/2"}));
  EXPECT_EQ(Dump(), RowLinesOf(blocks));
  EXPECT_GE(pumps_, 2);  // a look for Abort before each block
}

TEST_F(BootloaderTest, TheBootJumpIsExemptFromTheComparison) {
  Start();
  // Byte addresses 0..0x14FF: device addresses 0, 2, 256 and 258 read back
  // differently and are accepted.
  EXPECT_EQ(Program(MakeBlocks(0, 21, 7)), kDone);
  EXPECT_EQ(reports_.size(), 21u);
  EXPECT_EQ(reports_.back(), "done 000A00 21/21");
}

// The copy and the comparison go block by block through the loop the
// programming uses: every block reported, a difference noted and the rest
// still compared.
TEST_F(BootloaderTest, ReadAndCompareGoThroughEveryBlock) {
  Start();
  std::vector<ImageBlock> blocks = MakeBlocks(0x400, 2);
  ASSERT_EQ(Program(blocks), kDone);
  reports_.clear();

  std::vector<ImageBlock> copy;
  EXPECT_EQ(boot_.ReadBlocks(0x200, 0x2FF, copy, Record()), kDone);
  EXPECT_EQ(RowLinesOf(copy), RowLinesOf(blocks));
  EXPECT_EQ(reports_, (Texts{"done 000200 1/2", "done 000280 2/2"}));

  reports_.clear();
  EXPECT_EQ(boot_.CompareBlocks(blocks, Record()), kDone);
  blocks[0].bytes[100] ^= 0xFF;
  EXPECT_EQ(boot_.CompareBlocks(blocks, Record()), kVerifyFailed);
  EXPECT_EQ(reports_, (Texts{"done 000200 1/2", "done 000280 2/2", "differs 000200",
                             "done 000200 1/2", "done 000280 2/2"}));
}

TEST_F(BootloaderTest, MismatchIsLoggedAndProgrammingGoesOn) {
  sim::InstrumentOptions o;
  o.mismatch_address = 0x85;
  Start(o);
  const std::vector<ImageBlock> blocks = MakeBlocks(0, 3);
  EXPECT_EQ(Program(blocks), kVerifyFailed);
  EXPECT_EQ(reports_,
            (Texts{"done 000000 1/3", "differs 000080", "done 000080 2/3", "done 000100 3/3"}));
  EXPECT_EQ(Dump(), RowLinesOf(blocks));  // the third block was still written
}

TEST_F(BootloaderTest, ShortOrEmptyReadBackIsAMismatch) {
  // 8 bytes short: the bytes that do come back agree. 256 short: the reply
  // holds no data at all, which compares nothing and proves nothing.
  for (int missing : {8, 256}) {
    SCOPED_TRACE(missing);
    port_.ClosePort();
    reports_.clear();
    sim::InstrumentOptions o;
    o.short_read_bytes = missing;
    Start(o);
    EXPECT_EQ(Program(MakeBlocks(0x400, 1)), kVerifyFailed);
    EXPECT_EQ(reports_, (Texts{"differs 000200", "done 000200 1/1"}));
  }
}

TEST_F(BootloaderTest, FailedExchangesEndProgrammingWithTheirLine) {
  struct Case {
    const char* name;
    void (*set)(sim::InstrumentOptions&);
    BootloaderResult result;
    Texts reports;
  };
  const Case cases[] = {
      {"silent write",
       [](auto& o) { o.silent_from_command = 0x02; },
       kTimedOut,
       {"write failed 000000"}},
      {"silent read-back",
       [](auto& o) { o.silent_from_exchange = 4; },
       kTimedOut,
       {"done 000000 1/2", "read-back failed 000080"}},
      {"gone mid-reply",
       [](auto& o) { o.vanish_at_exchange = 3; },
       kTimedOut,
       {"done 000000 1/2", "write failed 000080"}},
      {"checksums always bad",
       [](auto& o) {
         o.bad_checksum_exchange = 2;
         o.bad_checksum_always = true;
       },
       kBadChecksum,
       {"read-back failed 000000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::InstrumentOptions o;
    c.set(o);
    port_.ClosePort();
    reports_.clear();
    Start(o);
    EXPECT_EQ(Program(MakeBlocks(0, 2)), c.result);
    EXPECT_EQ(reports_, c.reports);
  }
}

TEST_F(BootloaderTest, OneSpoiledReplyIsRecoveredBySendingAgain) {
  sim::InstrumentOptions o;
  o.bad_checksum_exchange = 3;  // the second block's write
  Start(o);
  const std::vector<ImageBlock> blocks = MakeBlocks(0, 2);
  EXPECT_EQ(Program(blocks), kDone);
  EXPECT_EQ(Requests().size(), 5u);
  EXPECT_EQ(Dump(), RowLinesOf(blocks));
}

TEST_F(BootloaderTest, NothingToProgramSendsNothing) {
  Start();
  EXPECT_EQ(Program({}), kDone);
  EXPECT_TRUE(Requests().empty());
  EXPECT_TRUE(reports_.empty());
}

TEST_F(BootloaderTest, VerifyOkStartsTheFirmware) {
  sim::InstrumentOptions o;
  o.verify_ok_delay_ms = 0;
  Start(o);
  EXPECT_EQ(boot_.SendVerifyOk(), BootloaderResult::Value(2));
  EXPECT_EQ(Requests(), (std::vector<Bytes>{{0x08}}));
  EXPECT_EQ(sim_->WithEngine([](auto& e) { return e.CurrentMode(); }),
            sim::VirtualInstrument::Mode::kFirmware);
}

TEST_F(BootloaderTest, WholeProgramMemoryComesBackByteForByte) {
  Start();
  // Every block below 0x55000, as a full Firmware image would hold them.
  const std::vector<ImageBlock> blocks = MakeBlocks(0, 0x55000 / ProgramRowBytes, 0x3C);
  EXPECT_EQ(Program(blocks), kDone);
  EXPECT_EQ(Dump(), RowLinesOf(blocks));
  EXPECT_EQ(reports_.back(), "done 02A780 1360/1360");
}

}  // namespace
}  // namespace lumo
