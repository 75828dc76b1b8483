// The bootloader commands through the real serial port against the virtual
// instrument on a pseudo-terminal.
#include "bootloader/medpic.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serial/system/system_serial_port.h"
#include "support/image_text.h"
#include "support/recording_display.h"
#include "support/scripted_port.h"
#include "support/sim_on_pty.h"
#include "update/block_lines.h"

namespace lumo {
namespace {

using Bytes = std::vector<std::uint8_t>;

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

  // What the update stage makes of the programming's reports, so the lines
  // and the progress are the operator's.
  BootloaderResult Program(const std::vector<ImageBlock>& blocks) {
    return boot_.ProgramBlocks(blocks, ProgrammingLines(display_));
  }

  std::unique_ptr<testing::SimOnPty> sim_;
  SystemSerialPort port_;
  testing::RecordingDisplay display_;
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
  EXPECT_TRUE(display_.log.empty());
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
  EXPECT_EQ(pumps_, 1);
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
  EXPECT_TRUE(display_.percentage_history.empty());
}

TEST_F(BootloaderTest, AbortBetweenBlocksKeepsWhatWasWritten) {
  Start();
  control_.SetPump([this] {
    if (++pumps_ == 2) control_.RequestAbort();  // before the second block
  });
  const std::vector<ImageBlock> blocks = MakeBlocks(0, 3);
  EXPECT_EQ(Program(blocks), kAborted);
  EXPECT_EQ(Requests().size(), 2u);  // one write, one read-back
  EXPECT_EQ(Dump(), RowLinesOf(std::span(blocks).first(1)));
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
  EXPECT_EQ(display_.percentage_history, (std::vector<std::string>{"48 %", "100 %"}));
  EXPECT_EQ(display_.progress_history,
            (std::vector<std::string>{"Writing memory address: 000000",
                                      "Writing memory address: 000080"}));
  EXPECT_TRUE(display_.log.empty());
  EXPECT_EQ(Dump(), RowLinesOf(blocks));
  EXPECT_EQ(pumps_, 2);
}

TEST_F(BootloaderTest, ManyBlocksEndAt99PercentAndTheBootJumpIsExempt) {
  Start();
  // Byte addresses 0..0x14FF: device addresses 0, 2, 256 and 258 read back
  // differently and are accepted.
  EXPECT_EQ(Program(MakeBlocks(0, 21, 7)), kDone);
  EXPECT_EQ(display_.percentage_history.back(), "99 %");
  EXPECT_EQ(display_.progress_history.back(), "Writing memory address: 000A00");
  EXPECT_TRUE(display_.log.empty());
}

TEST_F(BootloaderTest, MismatchIsLoggedAndProgrammingGoesOn) {
  sim::InstrumentOptions o;
  o.mismatch_address = 0x85;
  Start(o);
  const std::vector<ImageBlock> blocks = MakeBlocks(0, 3);
  EXPECT_EQ(Program(blocks), kVerifyFailed);
  EXPECT_EQ(display_.log,
            (std::vector<std::string>{"Error: -12 verifying memory address: 000080"}));
  EXPECT_EQ(Dump(), RowLinesOf(blocks));  // the third block was still written
  EXPECT_EQ(display_.percentage_history.back(), "100 %");
}

TEST_F(BootloaderTest, ShortOrEmptyReadBackIsAMismatch) {
  // 8 bytes short: the bytes that do come back agree. 256 short: the reply
  // holds no data at all, which compares nothing and proves nothing.
  for (int missing : {8, 256}) {
    SCOPED_TRACE(missing);
    port_.ClosePort();
    display_.log.clear();
    sim::InstrumentOptions o;
    o.short_read_bytes = missing;
    Start(o);
    EXPECT_EQ(Program(MakeBlocks(0x400, 1)), kVerifyFailed);
    EXPECT_EQ(display_.log,
              (std::vector<std::string>{"Error: -12 verifying memory address: 000200"}));
  }
}

TEST_F(BootloaderTest, FailedExchangesEndProgrammingWithTheirLine) {
  struct Case {
    const char* name;
    void (*set)(sim::InstrumentOptions&);
    BootloaderResult result;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"silent write",
       [](auto& o) { o.silent_from_command = 0x02; },
       kTimedOut,
       {"Writing memory address: 000000"}},
      {"silent read-back",
       [](auto& o) { o.silent_from_exchange = 4; },
       kTimedOut,
       {"Verifying memory address: 000080"}},
      {"gone mid-reply",
       [](auto& o) { o.vanish_at_exchange = 3; },
       kTimedOut,
       {"Writing memory address: 000080"}},
      {"checksums always bad",
       [](auto& o) {
         o.bad_checksum_exchange = 2;
         o.bad_checksum_always = true;
       },
       kBadChecksum,
       {"Verifying memory address: 000000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::InstrumentOptions o;
    c.set(o);
    port_.ClosePort();
    display_.log.clear();
    Start(o);
    EXPECT_EQ(Program(MakeBlocks(0, 2)), c.result);
    EXPECT_EQ(display_.log, c.log);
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
  EXPECT_TRUE(display_.percentage_history.empty());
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
  EXPECT_EQ(display_.percentage_history.back(), "100 %");
}

}  // namespace
}  // namespace lumo
