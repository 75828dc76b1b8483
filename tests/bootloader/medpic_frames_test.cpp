// The frame layer byte by byte. The port here is a script: what it answers to
// each write is fixed in advance, and an empty input is a time-out, so every
// edge of the state machine is reached without waiting, and a reply can be
// cut into the pieces that OS reads would bring. The real port is tested
// against the virtual instrument in medpic_test.cpp, and against a
// pseudo-terminal in medpic_frames_pty_test.cpp.
#include "bootloader/medpic_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/scripted_port.h"

namespace lumo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ScriptedPort;
using Outcome = FrameResult::Outcome;

constexpr FrameResult kBadChecksum = FrameResult::Failure(Outcome::kBadChecksum);
constexpr FrameResult kDleTimeout = FrameResult::Failure(Outcome::kDleTimeout);
constexpr FrameResult kTimedOut = FrameResult::PortError(kPortTimeout);

constexpr FrameResult Stored(int bytes) { return FrameResult::Bytes(bytes); }

TEST(SendFrame, EscapesAndChecksums) {
  struct Case {
    Bytes payload, wire;
  };
  const Case cases[] = {
      {{0x00, 0x02}, {0x55, 0x55, 0x00, 0x02, 0xFE, 0x04}},
      {{0x08}, {0x55, 0x55, 0x08, 0xF8, 0x04}},
      {{0x05, 0x55}, {0x55, 0x55, 0x05, 0x05, 0x05, 0x55, 0xA6, 0x04}},
      {{0xAB}, {0x55, 0x55, 0xAB, 0x05, 0x55, 0x04}},  // the checksum 0x55 is escaped
      {{}, {0x55, 0x55, 0x00, 0x04}},
  };
  for (const auto& c : cases) {
    ScriptedPort port;
    EXPECT_EQ(SendFrame(port, c.payload.data(), static_cast<int>(c.payload.size())),
              Stored(static_cast<int>(c.wire.size())));
    ASSERT_EQ(port.writes.size(), 1u);  // one block write
    EXPECT_EQ(port.writes[0], c.wire);
  }
}

TEST(SendFrame, LongestPayloadFitsAndLongerIsRefused) {
  ScriptedPort port;
  // Every byte escaped, the checksum (0x05) too: the longest frame there is.
  Bytes all_special(14, 0x04);
  all_special.insert(all_special.end(), 4, 0x05);
  all_special.insert(all_special.end(), 243, 0x55);
  const FrameResult sent = SendFrame(port, all_special.data(), kMaxFramePayload);
  EXPECT_EQ(sent, Stored(2 + 2 * 261 + 2 + 1));
  EXPECT_LE(static_cast<std::size_t>(sent.bytes), kMaxEncodedFrame);

  Bytes too_long(kMaxFramePayload + 1, 0);
  EXPECT_EQ(SendFrame(port, too_long.data(), kMaxFramePayload + 1),
            FrameResult::PortError(kPortMaxBuffer));
  EXPECT_EQ(port.writes.size(), 1u);

  port.write_error = kPortNotOpen;
  EXPECT_EQ(SendFrame(port, too_long.data(), 1), FrameResult::PortError(kPortNotOpen));
}

TEST(ReceiveFrame, DecodesReplies) {
  struct Case {
    const char* name;
    Bytes wire;
    FrameResult result;
    Bytes stored;
    int last_error;
  };
  const Case cases[] = {
      {"empty frame", {0x55, 0x55, 0x00, 0x04}, Stored(1), {0x00}, 0},
      {"escaped end byte is data",
       {0x55, 0x55, 0x00, 0x02, 0x05, 0x04, 0x01, 0xF9, 0x04},
       Stored(5),
       {0x00, 0x02, 0x04, 0x01, 0xF9},
       0},
      {"unescaped start byte abandons",
       {0x55, 0x55, 0x11, 0x22, 0x55, 0x55, 0x00, 0x02, 0xFE, 0x04},
       Stored(3),
       {0x00, 0x02, 0xFE},
       0},
      {"search starts over",
       {0x55, 0x55, 0x11, 0x55, 0x33, 0x55, 0x55, 0x00, 0x02, 0xFE, 0x04},
       Stored(3),
       {0x00, 0x02, 0xFE},
       0},
      {"noise before the start pair",
       {0x04, 0x11, 0x55, 0x22, 0x05, 0x55, 0x55, 0x00, 0x02, 0xFE, 0x04},
       Stored(3),
       {0x00, 0x02, 0xFE},
       0},
      // As the protocol has it: the reply's second 0x55 is then an unescaped
      // start byte inside a frame, and the reply is lost.
      {"a stray 0x55 right before the start pair",
       {0x55, 0x55, 0x55, 0x00, 0x02, 0xFE, 0x04},
       kTimedOut,
       {},
       kPortTimeout},
      {"bad checksum", {0x55, 0x55, 0x00, 0x02, 0xFD, 0x04}, kBadChecksum, {}, 0},
      {"silence", {}, kTimedOut, {}, kPortTimeout},
      {"silent mid-frame", {0x55, 0x55, 0x00, 0x02}, kTimedOut, {}, kPortTimeout},
      {"silent after an escape", {0x55, 0x55, 0x00, 0x05}, kDleTimeout, {}, kPortTimeout},
  };
  // Byte by byte, and from bytes the port lends at once: the same outcomes.
  for (bool lend : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (lend ? ", lent" : ", byte by byte"));
      ScriptedPort port;
      port.lend_input = lend;
      port.Feed(c.wire);
      std::array<std::uint8_t, 262> buffer{};
      EXPECT_EQ(ReceiveFrame(port, buffer, 10), c.result);
      EXPECT_EQ(port.LastErrorCode(), c.last_error);
      if (!c.stored.empty()) {
        EXPECT_TRUE(std::equal(c.stored.begin(), c.stored.end(), buffer.begin()));
      }
    }
  }
}

// A reply may come in several OS reads: wherever it is cut (here also right
// after the escape byte), the pieces make one frame, and what follows the
// frame stays for the next read.
TEST(ReceiveFrame, JoinsAReplyThatComesInPieces) {
  const Bytes frame = {0x55, 0x55, 0x00, 0x05, 0x55, 0x01, 0xAA, 0x04};
  const Bytes after = {0x55, 0x55, 0x00, 0x01, 0xFF, 0x04, '$', 'X', '*', '0', '0', '\r', '\n'};
  for (std::size_t cut = 1; cut < frame.size(); ++cut) {
    SCOPED_TRACE("cut after byte " + std::to_string(cut));
    ScriptedPort port;
    port.lend_input = true;
    Bytes rest(frame.begin() + static_cast<std::ptrdiff_t>(cut), frame.end());
    rest.insert(rest.end(), after.begin(), after.end());
    port.FeedPieces({Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(cut)), rest});
    std::array<std::uint8_t, 262> buffer{};
    EXPECT_EQ(ReceiveFrame(port, buffer, 10), FrameResult::Bytes(4));
    EXPECT_EQ(buffer[1], 0x55);
    EXPECT_EQ(buffer[2], 0x01);
    EXPECT_EQ(ReceiveFrame(port, buffer, 10), FrameResult::Bytes(3));
    EXPECT_EQ(port.ReadUntil("\r\n", 10), "$X*00");
  }
}

TEST(ReceiveFrame, OverLongReplyStopsAtTheBufferEnd) {
  // 262 payload bytes and the checksum: 263 stored bytes into room for 262.
  Bytes payload(262, 0x11);
  std::array<std::uint8_t, kMaxEncodedFrame + 8> wire;
  std::size_t n = EncodeFrame(payload.data(), 261, wire.data());  // fits the encoder
  Bytes frame(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(n));
  frame.insert(frame.begin() + 2, 0x22);  // one more data byte
  for (bool lend : {false, true}) {
    SCOPED_TRACE(lend ? "lent" : "byte by byte");
    ScriptedPort port;
    port.lend_input = lend;
    port.Feed(frame);
    port.Feed({0x55, 0x55, 0x08, 0xF8, 0x04});  // the next frame is untouched

    std::array<std::uint8_t, 262 + 16> memory;
    memory.fill(0xCC);
    std::uint8_t* buffer = memory.data() + 8;  // canaries on both sides
    EXPECT_EQ(ReceiveFrame(port, std::span(buffer, 262), 10),
              FrameResult::Failure(Outcome::kTooLong));
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(memory[static_cast<std::size_t>(i)], 0xCC);
      EXPECT_EQ(memory[8 + 262 + static_cast<std::size_t>(i)], 0xCC);
    }
    EXPECT_EQ(ReceiveFrame(port, std::span(buffer, 262), 10), Stored(2));
  }
}

// A device that talks without end and never answers: a GPS sentence over
// and over, or a start pair followed by text that never reaches an end byte.
class ChatteringPort : public ScriptedPort {
 public:
  explicit ChatteringPort(std::string line) : line_(std::move(line)) {}
  std::uint8_t ReadByte(int) override {
    if (at_ % line_.size() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return static_cast<std::uint8_t>(line_[at_++ % line_.size()]);
  }
  int LastErrorCode() const override { return 0; }

 private:
  std::string line_;
  std::size_t at_ = 0;
};

// The reply time counts from the request, not from the last byte: stray
// bytes never prolong it, and no byte pattern holds the receiver.
TEST(ReceiveFrame, TalkativeDeviceEndsInATimeOut) {
  const char* lines[] = {"$GPRMC,000001.00,A,4807.038,N,01131.000,E*6A\r\n", "UUhello\x05"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    ChatteringPort port(line);
    std::array<std::uint8_t, 262> buffer{};
    auto start = std::chrono::steady_clock::now();
    const FrameResult result = ReceiveFrame(port, buffer, 30);
    EXPECT_TRUE(result == kTimedOut || result == kDleTimeout)
        << static_cast<int>(result.outcome) << " " << result.port_error;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  }
}

// Watching for Abort, a wait on a silent or a talkative port runs the pump
// every slice and ends once Abort is set; a reply still comes through.
TEST(ReceiveFrame, WatchedWaitEndsOnAbort) {
  struct Case {
    const char* name;
    std::unique_ptr<ScriptedPort> port;
  };
  Case cases[2] = {{"silent", std::make_unique<ScriptedPort>()},
                   {"talkative", std::make_unique<ChatteringPort>("$GPGGA,1*00\r\n")}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunControl control;
    int pumps = 0;
    control.SetPump([&] {
      if (++pumps == 2) control.RequestAbort();
    });
    std::array<std::uint8_t, 262> buffer{};
    EXPECT_EQ(ReceiveFrame(*c.port, buffer, 60000, &control),
              FrameResult::Failure(Outcome::kAborted));
    EXPECT_EQ(pumps, 2);
  }

  ScriptedPort port;
  port.Feed({0x55, 0x55, 0x00, 0x02, 0xFE, 0x04});
  RunControl control;
  control.RequestAbort();  // seen only once a slice has passed
  std::array<std::uint8_t, 262> buffer{};
  EXPECT_EQ(ReceiveFrame(port, buffer, 60000, &control), Stored(3));
}

TEST(Transact, ResendsOnlyWhenTheReplyWasSpoiled) {
  const Bytes good = {0x55, 0x55, 0x00, 0x02, 0xFE, 0x04};
  const Bytes bad_sum = {0x55, 0x55, 0x00, 0x02, 0xFD, 0x04};
  const Bytes dle_cut = {0x55, 0x55, 0x00, 0x05};
  Bytes too_long(300, 0x11);
  too_long.insert(too_long.begin(), {0x55, 0x55});
  too_long.push_back(0x04);
  struct Case {
    const char* name;
    std::vector<Bytes> replies;
    int retries;
    FrameResult result;
    std::size_t sends;
  };
  const Case cases[] = {
      {"good at once", {good}, 5, Stored(3), 1},
      {"bad checksum then good", {bad_sum, good}, 2, Stored(3), 2},
      {"escape cut then good", {dle_cut, good}, 2, Stored(3), 2},
      {"too long then good", {too_long, good}, 2, Stored(3), 2},
      {"spoiled every time", {bad_sum, bad_sum, bad_sum}, 2, kBadChecksum, 2},
      {"one attempt", {bad_sum, good}, 1, kBadChecksum, 1},
      {"zero counts as one", {bad_sum, good}, 0, kBadChecksum, 1},
      {"silence is not repeated", {}, 5, kTimedOut, 1},
      {"silence mid-frame is not repeated", {{0x55, 0x55, 0x00}, good}, 5, kTimedOut, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPort port;
    port.replies.assign(c.replies.begin(), c.replies.end());
    std::array<std::uint8_t, 262> buffer{0x01, 0x01, 0x00, 0x00, 0xFF};
    EXPECT_EQ(Transact(port, buffer, 5, {.retries = c.retries, .timeout_ms = 10}), c.result);
    ASSERT_EQ(port.writes.size(), c.sends);
    // A resend repeats the request, not the reply that overwrote it.
    for (const auto& w : port.writes) EXPECT_EQ(w, port.writes[0]);
  }
}

}  // namespace
}  // namespace lumo
