// The virtual instrument's firmware side, fed bytes directly.
#include "sim/firmware_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instrument/nmea.h"

namespace lumo::sim {
namespace {

// The checksum covers the body alone, without the "$" and the "*". Both requests and expected
// replies are built here, so a test needs to state only the bodies.
std::string Sentence(const std::string& body) {
  return "$" + body + "*" + NMEAChecksum(body) + "\r\n";
}

// Feeds `text` and returns the reply bytes as text.
std::string Feed(FirmwareMode& mode, const std::string& text) {
  // Starts empty on each call, so the result is what this piece of input caused. A line begun in
  // an earlier call is kept in `mode`.
  std::vector<std::uint8_t> out;
  mode.Receive(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), out);
  return std::string(out.begin(), out.end());
}

TEST(FirmwareMode, AnswersTheThreeSentences) {
  FirmwareOptions options;
  options.extra_fields = {"X", "Y"};
  FirmwareMode mode(options);
  EXPECT_EQ(Feed(mode, Sentence("PVLMVID")), Sentence("PVLMVID,VELMIRA LUMO 000123,3.2-15,X,Y"));

  // The first four fields are recorded as numbers and the fifth as the text it came as, so 0A0B is
  // not converted.
  EXPECT_EQ(Feed(mode, Sentence("PVLMWMM,1,95,16,2,0A0B")), Sentence("PVLMWMM,OK"));
  ASSERT_EQ(mode.Writes().size(), 1u);
  EXPECT_EQ(mode.Writes()[0], (RecordedWrite{1, 95, 16, 2, "0A0B"}));

  EXPECT_FALSE(mode.TakeResetRequest());
  EXPECT_EQ(Feed(mode, Sentence("PVLMRST")), Sentence("PVLMRST,OK"));
  EXPECT_EQ(mode.ResetCount(), 1);
  // Taking the request clears it, so one reset sentence gives true once; ResetCount is not
  // affected by that.
  EXPECT_TRUE(mode.TakeResetRequest());
  EXPECT_FALSE(mode.TakeResetRequest());
}

TEST(FirmwareMode, SentencesSplitAcrossCallsAndJoinedInOne) {
  FirmwareMode mode;
  std::string both = Sentence("PVLMWMM,1,2,3,2,0A0B") + Sentence("PVLMWMM,1,2,113,0,C");
  std::string replies;
  // One byte per call: a reply may come only when a line is complete, and the rest must be carried
  // from call to call.
  for (char c : both) replies += Feed(mode, std::string(1, c));
  EXPECT_EQ(replies, Sentence("PVLMWMM,OK") + Sentence("PVLMWMM,OK"));
  ASSERT_EQ(mode.Writes().size(), 2u);
  EXPECT_EQ(mode.Writes()[1], (RecordedWrite{1, 2, 113, 0, "C"}));
}

TEST(FirmwareMode, IgnoresWhatIsNotOneOfItsSentences) {
  FirmwareMode mode;
  // The order matters. The text without CR leaves its line open, so the GPGGA sentence lands on
  // that same line, and the final CR LF closes the line begun by the five raw bytes. Those need an
  // explicit length because they contain a zero.
  const std::string ignored[] = {
      "$PVLMVID*5c\r\n",  // checksum in lower case
      "$PVLMVID*00\r\n",
      "$PVLMVID*5C\n",  // no CR: not yet a line
      Sentence("GPGGA,1,2"), std::string("\x55\x55\x01\x00\x04", 5), "\r\n",
  };
  for (const std::string& text : ignored) EXPECT_EQ(Feed(mode, text), "") << text;
  EXPECT_EQ(mode.SentenceCount(), 0);
  // Garbage before the "$" of a good sentence on the same line is dropped.
  EXPECT_EQ(Feed(mode, "\x55\x04" + Sentence("PVLMRST")), Sentence("PVLMRST,OK"));
}

// The x is no number and the last two number fields are missing, so all three become -1, while the
// valid 2 is kept. The sentence is acknowledged all the same.
TEST(FirmwareMode, WriteWithBadNumbersIsRecordedAsMinusOne) {
  FirmwareMode mode;
  EXPECT_EQ(Feed(mode, Sentence("PVLMWMM,x,2")), Sentence("PVLMWMM,OK"));
  ASSERT_EQ(mode.Writes().size(), 1u);
  EXPECT_EQ(mode.Writes()[0], (RecordedWrite{-1, 2, -1, -1, ""}));
}

TEST(FirmwareMode, OverlongLineIsDroppedAndTheNextOneAnswered) {
  FirmwareMode mode;
  std::string huge(100000, 'A');
  // The good sentence shares the line with the overlong text, so it is lost with it; its CR LF is
  // what lets the next line start afresh.
  EXPECT_EQ(Feed(mode, "$" + huge + Sentence("PVLMVID")), "");
  EXPECT_EQ(Feed(mode, Sentence("PVLMRST")), Sentence("PVLMRST,OK"));
}

TEST(FirmwareMode, AnyBytesNeverCrash) {
  FirmwareMode mode;
  std::vector<std::uint8_t> out;
  std::uint32_t seed = 12345;
  std::vector<std::uint8_t> bytes(200000);
  const char alphabet[] = "$!*,\r\nPVLMWIDRST0123456789ABCDEF";
  for (auto& b : bytes) {
    // Unsigned arithmetic wraps, so the fixed seed gives the same bytes on each run. About a third
    // are arbitrary values; the others come from the characters of real sentences, to get further
    // into the parser than pure noise would.
    seed = seed * 1103515245 + 12345;
    b = (seed >> 16) % 3 == 0 ? static_cast<std::uint8_t>(seed >> 8)
                              : alphabet[(seed >> 16) % (sizeof alphabet - 1)];
  }
  mode.Receive(bytes.data(), bytes.size(), out);
  // The leading CR LF ends whatever line the random bytes left open.
  EXPECT_EQ(Feed(mode, "\r\n" + Sentence("PVLMRST")), Sentence("PVLMRST,OK"));
}

TEST(FirmwareMode, Faults) {
  const std::string vid = Sentence("PVLMVID");
  const std::string good = Sentence("PVLMVID,VELMIRA LUMO 000123,3.2-15");
  FirmwareOptions options;
  {
    // From the second reply on, sentences are not only unanswered but have no effect: no write is
    // recorded and no reset requested.
    options.silent_from_reply = 2;
    FirmwareMode mode(options);
    EXPECT_EQ(Feed(mode, vid), good);
    EXPECT_EQ(Feed(mode, vid), "");
    EXPECT_EQ(Feed(mode, Sentence("PVLMWMM,1,2,3,2,0A0B")), "");
    EXPECT_EQ(Feed(mode, Sentence("PVLMRST")), "");
    EXPECT_TRUE(mode.Writes().empty());
    EXPECT_FALSE(mode.TakeResetRequest());
  }
  // Clears the fault just tested. Each block also builds a new FirmwareMode, so replies are
  // counted from one again.
  options = {};
  {
    options.bad_checksum_reply = 2;
    FirmwareMode mode(options);
    EXPECT_TRUE(NMEAValid(Feed(mode, vid)));
    std::string second = Feed(mode, vid);
    // The CR LF is cut off so that the line end cannot be what fails. The equal size checked next
    // shows that characters were changed, not added or dropped.
    EXPECT_FALSE(NMEAValid(second.substr(0, second.size() - 2)));
    EXPECT_EQ(second.size(), good.size());
    EXPECT_TRUE(NMEAValid(Feed(mode, vid)));
  }
  options = {};
  {
    options.bad_checksum_reply = 1;
    options.bad_checksum_always = true;
    FirmwareMode mode(options);
    for (int i = 0; i < 3; ++i) {
      std::string reply = Feed(mode, vid);
      EXPECT_FALSE(NMEAValid(reply.substr(0, reply.size() - 2)));
    }
  }
  options = {};
  {
    options.empty_identity_field = true;
    // These bytes go out before the "$" and are not part of the checksum. The empty identity keeps
    // its comma, so the version stays in the same field.
    options.stray_prefix = "\x55\x04";
    FirmwareMode mode(options);
    EXPECT_EQ(Feed(mode, vid), "\x55\x04" + Sentence("PVLMVID,,3.2-15"));
  }
}

}  // namespace
}  // namespace lumo::sim
