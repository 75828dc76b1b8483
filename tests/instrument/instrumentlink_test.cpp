// The three instrument commands over a real pseudo-terminal, with the virtual
// instrument's firmware mode on the other side.
#include "instrument/instrumentlink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "serial/system/system_serial_port.h"
#include "support/firmware_line.h"

namespace lumo {
namespace {

using sim::FirmwareOptions;
using sim::RecordedWrite;
using testing::FirmwareLine;

// Upper bound for a reply that does come; only reached when a test fails.
constexpr int kReplyWait = 5000;
// For replies that never come.
constexpr int kSilenceWait = 50;

// Results are compared as whole values, so a time-out, another port error and a bad reply cannot
// pass for one another.
constexpr SentenceResult kReplied = SentenceResult::Replied();
constexpr SentenceResult kTimedOut = SentenceResult::PortError(kPortTimeout);
constexpr SentenceResult kBadReply = SentenceResult::BadReply();

// Holds one virtual instrument and the port that talks to it. The port is declared last and so
// destroyed first, before the line it is open on. A test may call Connect more than once, each
// time with new options, but closes the port in between.
class InstrumentLinkTest : public ::testing::Test {
 protected:
  // Opens the port on a fresh virtual instrument.
  void Connect(FirmwareOptions options = {}) {
    // Assigning here ends the instrument of an earlier Connect, so its counters and recorded
    // sentences do not carry over into the next case.
    line_ = std::make_unique<FirmwareLine>(std::move(options));
    ASSERT_TRUE(line_->Ok());
    port_.OpenPort(line_->PortName());
    ASSERT_EQ(port_.LastErrorCode(), 0);
    port_.ConfigurePort(115200);
    ASSERT_EQ(port_.LastErrorCode(), 0);
  }

  std::unique_ptr<FirmwareLine> line_;
  SystemSerialPort port_;
};

TEST_F(InstrumentLinkTest, IdentifySendsOneCharacterPerWriteAndFillsTheIdentity) {
  FirmwareOptions options;
  options.identity_field = "VELMIRA LUMO 000123";
  options.version = "3.2-15";
  options.extra_fields = {"third", "fourth"};
  Connect(options);
  std::vector<int> writes;
  // Collects the value of every write-count report; other port events are ignored. The hook refers
  // to a local vector, so it must not be called after this test's body ends.
  port_.SetStatusHook([&](PortStatus reason, int value) {
    if (reason == PortStatus::kWriteCount) writes.push_back(value);
  });

  InstrumentIdentity identity;
  EXPECT_EQ(IdentifyInstrument(port_, identity, kReplyWait), kReplied);
  EXPECT_EQ(identity.identity, "LUMO 000123  ");
  EXPECT_EQ(identity.version, "3.2-15");
  EXPECT_EQ(identity.third, "third");
  EXPECT_EQ(identity.fourth, "fourth");
  EXPECT_EQ(line_->Received(), "$PVLMVID*5C\r\n");
  // "$PVLMVID*5C" is 11 characters, and CR and LF make 13: thirteen writes of one byte each.
  EXPECT_EQ(writes, std::vector<int>(13, 1));
}

TEST_F(InstrumentLinkTest, IdentityTextIsCharactersNineToTwentyOnePadded) {
  struct Case {
    std::string field;
    std::string identity;
  };
  // The result is 13 characters wide whatever the field's length. "ABCDEFGH1234" loses its first 8
  // characters, and "1234" gets 9 spaces; a field of 8 or fewer gives 13 spaces, not an empty
  // string.
  const Case cases[] = {
      {"ABCDEFGH1234", "1234         "},  // 12 characters
      {"ABCDEFGH", "             "},      // shorter than 9
      {"A", "             "},
      {"ABCDEFGH123456789ABCDXYZ", "123456789ABCD"},  // longer than 21
  };
  for (const Case& c : cases) {
    FirmwareOptions options;
    options.identity_field = c.field;
    Connect(options);
    InstrumentIdentity identity;
    EXPECT_EQ(IdentifyInstrument(port_, identity, kReplyWait), kReplied) << c.field;
    EXPECT_EQ(identity.identity, c.identity) << c.field;
    EXPECT_EQ(identity.third, "");  // missing fields are empty
    port_.ClosePort();
  }
}

TEST_F(InstrumentLinkTest, IdentifyFailuresLeaveTheIdentityEmpty) {
  struct Case {
    const char* name;
    FirmwareOptions options;
    int timeout;
    SentenceResult expected;
  };
  FirmwareOptions empty_field, bad_checksum, silent, stray;
  empty_field.empty_identity_field = true;
  bad_checksum.bad_checksum_reply = 1;
  silent.silent_from_reply = 1;
  // The explicit length is needed because the text holds a zero byte, at which a plain C string
  // would end. Nine counts the 8 written characters and the literal's closing zero.
  stray.stray_prefix = std::string("\x55\x04\x00junk!", 9);
  const Case cases[] = {
      {"empty field 1", empty_field, kReplyWait, kBadReply},
      {"bad checksum", bad_checksum, kReplyWait, kBadReply},
      {"no reply", silent, kSilenceWait, kTimedOut},
  };
  for (const Case& c : cases) {
    Connect(c.options);
    // Filled beforehand, so that the check below proves a failing command clears all four fields
    // and does not merely leave them untouched.
    InstrumentIdentity identity{"x", "y", "z", "w"};
    EXPECT_EQ(IdentifyInstrument(port_, identity, c.timeout), c.expected) << c.name;
    EXPECT_EQ(identity.identity + identity.version + identity.third + identity.fourth, "")
        << c.name;
    port_.ClosePort();
  }

  // Stray bytes before the reply do not spoil it, nor do other devices'
  // whole lines: a GPS sentence, another maker's sentence, a half line.
  const std::string lines_before[] = {
      stray.stray_prefix,
      "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n"
      "$PFLAU,3,1,2,1,0,-22,2,-10,112*52\r\n"
      "01131.000,E,022.4*\r\n"};
  for (const std::string& before : lines_before) {
    FirmwareOptions options;
    options.stray_prefix = before;
    Connect(options);
    InstrumentIdentity identity;
    EXPECT_EQ(IdentifyInstrument(port_, identity, kReplyWait), kReplied);
    EXPECT_EQ(identity.version, "3.2-15");
    // A second command on the same connection shows that the first one read its own reply and left
    // the line usable.
    EXPECT_EQ(ResetInstrument(port_, kReplyWait), kReplied);
    port_.ClosePort();
  }
}

TEST_F(InstrumentLinkTest, WriteSendsTheSentenceLetterForLetter) {
  Connect();
  EXPECT_EQ(WriteInstrumentMemory(
                port_, {.selector = 1, .block = 2, .start_offset = 3, .data = "0A0B"}, kReplyWait),
            kReplied);
  // The fields are selector, block, start offset, byte count and data: four hex characters are 2
  // bytes.
  EXPECT_EQ(line_->Received(), "$PVLMWMM,1,2,3,2,0A0B*7D\r\n");
}

TEST_F(InstrumentLinkTest, WriteCutsTheDataInto110ByteChunks) {
  struct Case {
    std::size_t chars;
    int last_count;  // byte count of the second chunk
  };
  // 221 characters: one left over, byte count 0; odd rests round to even.
  const Case cases[] = {{440, 110}, {221, 0}, {223, 2}, {225, 2}, {227, 4}};
  for (const Case& c : cases) {
    Connect();
    std::string data;
    // The digits run on in a cycle of 16, and 220 % 16 is 12, so the second chunk must begin with
    // "C"; a cut in the wrong place would show.
    for (std::size_t i = 0; i < c.chars; ++i) data.push_back("0123456789ABCDEF"[i % 16]);
    EXPECT_EQ(
        WriteInstrumentMemory(
            port_, {.selector = 7, .block = 250, .start_offset = 4000, .data = data}, kReplyWait),
        kReplied)
        << c.chars;
    // Offsets count bytes, not characters: 4000 + 110 = 4110. The data holds the whole rest, even
    // where the rounded count is smaller.
    EXPECT_EQ(line_->Writes(),
              (std::vector<RecordedWrite>{{7, 250, 4000, 110, data.substr(0, 220)},
                                          {7, 250, 4110, c.last_count, data.substr(220)}}))
        << c.chars;
    port_.ClosePort();
  }
}

TEST_F(InstrumentLinkTest, WriteOfNothingSendsNothing) {
  Connect();
  // No sentence goes out, so no reply is awaited, and empty data still counts as success.
  EXPECT_EQ(WriteInstrumentMemory(port_, {.selector = 1, .block = 2, .start_offset = 3, .data = ""},
                                  kSilenceWait),
            kReplied);
  EXPECT_EQ(line_->Received(), "");
}

TEST_F(InstrumentLinkTest, WriteStopsAtTheFirstChunkThatFails) {
  FirmwareOptions bad_second;
  bad_second.bad_checksum_reply = 2;
  Connect(bad_second);
  // 660 characters make three chunks, so a stop after the second, or after the first, can be told
  // from a full run.
  std::string data(660, 'F');
  EXPECT_EQ(WriteInstrumentMemory(
                port_, {.selector = 1, .block = 0, .start_offset = 0, .data = data}, kReplyWait),
            kBadReply);
  EXPECT_EQ(line_->Writes().size(), 2u);  // the third chunk was not sent
  port_.ClosePort();

  // A chunk left unanswered: the time-out, and no further chunk is sent.
  FirmwareOptions silent;
  silent.silent_from_reply = 1;
  Connect(silent);
  EXPECT_EQ(WriteInstrumentMemory(
                port_, {.selector = 1, .block = 0, .start_offset = 0, .data = data}, kSilenceWait),
            kTimedOut);
  // The time-out only says that the port gave up waiting. The instrument must have taken in the
  // sentence before its record is read.
  ASSERT_TRUE(line_->WaitForSentences(1));
  const std::string sent = line_->Received();
  // Each sentence has one "$" and the data has none, so this counts sentences.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), '$'), 1);
}

TEST_F(InstrumentLinkTest, ResetRoundTripAndTimeout) {
  Connect();
  EXPECT_EQ(ResetInstrument(port_, kReplyWait), kReplied);
  EXPECT_EQ(line_->Received(), "$PVLMRST*52\r\n");
  EXPECT_EQ(line_->ResetCount(), 1);
  port_.ClosePort();

  FirmwareOptions silent;
  silent.silent_from_reply = 1;
  Connect(silent);
  EXPECT_EQ(ResetInstrument(port_, kSilenceWait), kTimedOut);
}

TEST_F(InstrumentLinkTest, LateReplyCountsAsMissingAndIsReadByTheNextCommand) {
  Connect();
  // The instrument still receives sentences but keeps its replies back, so the command times out
  // although a reply exists.
  line_->HoldReplies(true);
  InstrumentIdentity identity;
  EXPECT_EQ(IdentifyInstrument(port_, identity, kSilenceWait), kTimedOut);
  // Without this wait the release could come before the identify sentence has been handled, and
  // there would be no late reply to read.
  ASSERT_TRUE(line_->WaitForSentences(1));
  line_->HoldReplies(false);
  line_->ReleaseHeld();

  // The reset reads the identify reply that came late: any valid sentence
  // passes. Its own reply is left for the command after it.
  EXPECT_EQ(ResetInstrument(port_, kReplyWait), kReplied);
  // Replies stay one command behind: this call reads the reset's reply, whose "OK" is shorter than
  // 9 characters and so yields 13 spaces.
  EXPECT_EQ(IdentifyInstrument(port_, identity, kReplyWait), kReplied);
  EXPECT_EQ(identity.identity, "             ");  // "OK" of the reset reply
  EXPECT_EQ(identity.version, "");
}

// Needs no instrument, as the port is never opened. Getting the not-open error and not a time-out
// shows that each command gives up at the write.
TEST(InstrumentLink, FailedWriteReturnsThePortsErrorAndReadsNothing) {
  SystemSerialPort closed;
  InstrumentIdentity identity;
  EXPECT_EQ(IdentifyInstrument(closed, identity, kSilenceWait),
            SentenceResult::PortError(kPortNotOpen));
  EXPECT_EQ(WriteInstrumentMemory(
                closed, {.selector = 1, .block = 2, .start_offset = 3, .data = "00"}, kSilenceWait),
            SentenceResult::PortError(kPortNotOpen));
  EXPECT_EQ(ResetInstrument(closed, kSilenceWait), SentenceResult::PortError(kPortNotOpen));
}

}  // namespace
}  // namespace lumo
