// The engine in-process: frames in, frames out, no pseudo-terminal.
#include "sim/virtual_instrument.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "bootloader/medpic_frames.h"
#include "instrument/nmea.h"

namespace lumo::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Encodes into a buffer of the largest frame size, then keeps only the bytes used, as escaping
// makes the length depend on the data.
Bytes Frame(const Bytes& payload) {
  std::array<std::uint8_t, kMaxEncodedFrame> out;
  std::size_t n = EncodeFrame(payload.data(), payload.size(), out.data());
  return Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
}

// With `complete` false no whole frame was seen, and the other two members hold nothing of use.
struct Reply {
  bool complete = false;
  FrameResult result;
  Bytes stored;  // checksum byte included
};

// Returns at the first complete frame, good or bad, and ignores what follows it. Silence and half
// a frame both end the loop and give an incomplete Reply.
Reply Decode(const Bytes& wire) {
  std::array<std::uint8_t, 1024> buffer{};
  FrameDecoder decoder(buffer.data(), static_cast<int>(buffer.size()) - 1);
  for (std::uint8_t b : wire) {
    if (decoder.Feed(b)) {
      Reply r{true, decoder.Result(), {}};
      r.stored.assign(buffer.begin(), buffer.begin() + decoder.Stored());
      return r;
    }
  }
  return {};
}

// Returns the raw wire bytes, still framed and escaped, and empty if the engine gave no answer.
Bytes Exchange(VirtualInstrument& engine, const Bytes& payload) {
  Bytes wire = Frame(payload), out;
  engine.Receive(wire.data(), wire.size(), out);
  return out;
}

// The address goes out low byte first: 0x80 becomes 80 00 00. The data counts up from first_value
// and wraps, so 0x10 gives 10 to FF and then 00 to 0F.
Bytes WriteRequest(std::uint32_t device_address, std::uint8_t first_value) {
  Bytes p{0x02, 0x01, static_cast<std::uint8_t>(device_address),
          static_cast<std::uint8_t>(device_address >> 8),
          static_cast<std::uint8_t>(device_address >> 16)};
  for (int i = 0; i < 256; ++i) p.push_back(static_cast<std::uint8_t>(first_value + i));
  return p;
}

// A chunk is four bytes: one chunk is enough for the identity, and the default 0x40 asks for 64 x
// 4 = 256 bytes, the size of one write.
Bytes ReadRequest(std::uint32_t device_address, std::uint8_t chunks = 0x40) {
  return {0x01, chunks, static_cast<std::uint8_t>(device_address),
          static_cast<std::uint8_t>(device_address >> 8),
          static_cast<std::uint8_t>(device_address >> 16)};
}

// The data bytes of a read reply: between the 5-byte header and the checksum.
Bytes ReadData(const Reply& r) {
  // Five header bytes and a checksum make six, so a reply of that size or less has no data.
  if (r.stored.size() <= 6) return {};
  return Bytes(r.stored.begin() + 5, r.stored.end() - 1);
}

TEST(VirtualInstrument, AnswersVersionIdentityEraseAndVerifyOk) {
  VirtualInstrument engine;
  // Checked as raw bytes to fix the framing too. The payload 00 02 0B 02 adds up to 0F, and the
  // checksum F1 brings the sum to 100 hex, zero in its low byte.
  EXPECT_EQ(Exchange(engine, {0x00, 0x02}),
            (Bytes{0x55, 0x55, 0x00, 0x02, 0x0B, 0x02, 0xF1, 0x04}));

  Reply id = Decode(Exchange(engine, ReadRequest(0xFF0000, 1)));
  EXPECT_EQ(ReadData(id), (Bytes{0x0E, 0x41, 0x00, 0x00}));

  Reply erase = Decode(Exchange(engine, {0x03, 0xAA, 0x00, 0x00, 0x00}));
  ASSERT_EQ(erase.result, FrameResult::Bytes(6));
  EXPECT_EQ(erase.stored[1], 0xAA);

  // Erasing has not left the bootloader; the mode is looked at before command 08, which is what
  // starts the firmware.
  EXPECT_EQ(engine.CurrentMode(), VirtualInstrument::Mode::kBootloader);
  EXPECT_EQ(Decode(Exchange(engine, {0x08})).result, FrameResult::Bytes(2));
  EXPECT_EQ(engine.Exchanges(), 4);
  EXPECT_EQ(engine.Transcript().back(), "bootloader 08 08");
}

TEST(VirtualInstrument, ReadBackReturnsWrittenBytesExceptAtTheBootJump) {
  VirtualInstrument engine;
  // Each write covers 256 bytes, or 0x80 device addresses, so the three blocks adjoin without
  // overlap.
  for (std::uint32_t address : {0x000u, 0x080u, 0x100u}) {
    Reply w = Decode(Exchange(engine, WriteRequest(address, 0x10)));
    ASSERT_EQ(w.result, FrameResult::Bytes(6));  // the header echoed, and the checksum
  }
  // The three writes carried the same data, so this one copy serves for comparing each block.
  Bytes request = WriteRequest(0, 0x10);
  Bytes written(request.begin() + 5, request.end());

  EXPECT_EQ(ReadData(Decode(Exchange(engine, ReadRequest(0x080)))), written);
  // Device addresses 0..3 and 256..259 (image bytes 0..7 and 512..519) differ.
  for (std::uint32_t address : {0x000u, 0x100u}) {
    Bytes back = ReadData(Decode(Exchange(engine, ReadRequest(address))));
    ASSERT_EQ(back.size(), 256u);
    for (int i = 0; i < 256; ++i) {
      // Checks both ways: the first eight bytes must differ, and from the ninth on all must match.
      // Four device addresses of two bytes each make the eight.
      EXPECT_EQ(back[i] != written[i], i < 8) << "address " << address << " byte " << i;
    }
  }
  // Memory keeps what was written; erase clears it back to FF.
  EXPECT_EQ(engine.ImageBytes(0, 4), (Bytes{0x10, 0x11, 0x12, 0x13}));
  Exchange(engine, {0x03, 0x01, 0x00, 0x00, 0x00});  // one page: device 0..1023
  EXPECT_EQ(engine.ImageBytes(0x100, 2), (Bytes{0xFF, 0xFF}));
  // The erased page takes in all three blocks, which end at device address 0x17F, so no row is
  // left to list.
  EXPECT_TRUE(engine.WrittenRows().empty());
}

// Device address 0x80 is listed as byte address 0x100, twice as much. The 256 bytes fill 16 rows,
// the last at 0x100 + 0xF0.
TEST(VirtualInstrument, ListsTheRowsOfWrittenMemory) {
  VirtualInstrument engine;
  Exchange(engine, WriteRequest(0x80, 0x00));
  const std::vector<Row> rows = engine.WrittenRows();
  ASSERT_EQ(rows.size(), 16u);
  EXPECT_EQ(FormatRow(rows[0]), "000100 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ");
  EXPECT_EQ(rows[15].address, 0x1F0u);
  EXPECT_EQ(rows[15].bytes[0], 0xF0);
}

TEST(VirtualInstrument, IgnoresSpoiledAndUnknownRequests) {
  VirtualInstrument engine;
  Bytes bad = Frame({0x00, 0x02});
  // The last byte is the end mark 04 and the checksum stands before it; flipping its lowest bit
  // turns FE into FF.
  bad[bad.size() - 2] ^= 1;  // checksum
  Bytes out;
  engine.Receive(bad.data(), bad.size(), out);
  EXPECT_TRUE(out.empty());
  // This frame is well-formed, so it is the unknown command that gets no answer.
  EXPECT_TRUE(Exchange(engine, {0x0C}).empty());
  // Over-long: more than the engine's buffer holds.
  Bytes huge(2000, 0x11);
  huge.insert(huge.begin(), {0x55, 0x55});
  huge.push_back(0x04);
  engine.Receive(huge.data(), huge.size(), out);
  EXPECT_TRUE(out.empty());
  // Still answering.
  EXPECT_EQ(Decode(Exchange(engine, {0x00, 0x02})).result, FrameResult::Bytes(5));
}

struct FaultCase {
  const char* name;
  InstrumentOptions options;
  // What the 3rd exchange (a version request, after two others) gives.
  bool complete;
  FrameResult result;
};

constexpr FrameResult kVersionReply = FrameResult::Bytes(5);
constexpr FrameResult kBadChecksum = FrameResult::Failure(FrameResult::Outcome::kBadChecksum);

// Starts from the default options, so a case shows only the fault it sets. The lambdas capture
// nothing, which is what lets them convert to a plain function pointer.
InstrumentOptions With(void (*set)(InstrumentOptions&)) {
  InstrumentOptions o;
  set(o);
  return o;
}

// Each case makes three exchanges, version, erase, version, and judges the third. "Silent from
// erase" therefore shows that the silence lasts: the version request after the erase goes
// unanswered as well.
TEST(VirtualInstrument, InjectsFaults) {
  const FaultCase cases[] = {
      {"none", {}, true, kVersionReply},
      {"silent from exchange 3", With([](auto& o) { o.silent_from_exchange = 3; }), false, {}},
      {"silent from erase", With([](auto& o) { o.silent_from_command = 0x03; }), false, {}},
      {"bad checksum on 3", With([](auto& o) { o.bad_checksum_exchange = 3; }), true, kBadChecksum},
      {"bad checksum on 2 only", With([](auto& o) { o.bad_checksum_exchange = 2; }), true,
       kVersionReply},
      // Version 238.11 and 239.11 make the checksums 0x05 and 0x04, which
      // travel escaped: spoiled, they lose or keep their escape.
      {"bad escaped checksum", With([](auto& o) {
         // The payload bytes 0, 2, 11 and 238 add up to 251, and 256 - 251 = 5; with 239 it is 4.
         o.boot_major = 238;
         o.bad_checksum_exchange = 3;
       }),
       true, kBadChecksum},
      {"bad escaped checksum, escaped again", With([](auto& o) {
         o.boot_major = 239;
         o.bad_checksum_exchange = 3;
       }),
       true, kBadChecksum},
      {"bad checksum from 2", With([](auto& o) {
         o.bad_checksum_exchange = 2;
         o.bad_checksum_always = true;
       }),
       true, kBadChecksum},
      {"noise", With([](auto& o) {
         // The lone 55 is there to tempt the decoder: a frame starts with two of them.
         o.noise = {0x11, 0x55, 0x22};
       }),
       true, kVersionReply},
      {"vanish at 3", With([](auto& o) { o.vanish_at_exchange = 3; }), false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualInstrument engine(c.options);
    Exchange(engine, {0x00, 0x02});
    Exchange(engine, {0x03, 0x01, 0x00, 0x00, 0x00});
    Bytes wire = Exchange(engine, {0x00, 0x02});
    Reply r = Decode(wire);
    EXPECT_EQ(r.complete, c.complete);
    if (c.complete) {
      EXPECT_EQ(r.result, c.result);
    }
    if (std::string(c.name) == "vanish at 3") {
      EXPECT_FALSE(wire.empty());  // half a frame went out
      // After vanishing the engine stays silent, even for a new and valid request.
      EXPECT_TRUE(Exchange(engine, {0x00, 0x02}).empty());
    }
  }
}

TEST(VirtualInstrument, InjectsReadBackFaultsAndIdentities) {
  InstrumentOptions o;
  // A device address, five past the block's start at 0x80, so it shows up in the data as bytes 10
  // and 11, the ones where i / 2 is 5.
  o.mismatch_address = 0x85;
  o.short_read_bytes = 8;
  o.device_identity = 0x1234;
  VirtualInstrument engine(o);
  Exchange(engine, WriteRequest(0x80, 0));
  Bytes back = ReadData(Decode(Exchange(engine, ReadRequest(0x80))));
  // The 256 bytes asked for, less the eight of short_read_bytes.
  ASSERT_EQ(back.size(), 248u);
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i] != static_cast<std::uint8_t>(i), i / 2 == 5) << i;
  }
  EXPECT_EQ(ReadData(Decode(Exchange(engine, ReadRequest(0xFF0000, 1)))),
            (Bytes{0x34, 0x12, 0x00, 0x00}));

  o = {};
  o.identity_header_only = true;
  o.boot_major = 3;
  o.boot_minor = 7;
  VirtualInstrument other(o);
  // Header and checksum only, with no identity data between them.
  EXPECT_EQ(Decode(Exchange(other, ReadRequest(0xFF0000, 1))).stored.size(), 6u);
  EXPECT_EQ(Decode(Exchange(other, {0x00, 0x02})).stored, (Bytes{0x00, 0x02, 0x07, 0x03, 0xF4}));
}

TEST(VirtualInstrument, VerifyOkStartsTheFirmwareAndResetReturnsToTheBootloader) {
  InstrumentOptions o;
  // Without delay the firmware runs as soon as command 08 is answered, so the mode can be checked
  // at once.
  o.verify_ok_delay_ms = 0;
  VirtualInstrument engine(o);
  Exchange(engine, {0x08});
  ASSERT_EQ(engine.CurrentMode(), VirtualInstrument::Mode::kFirmware);

  std::string identify = "$PVLMVID*" + NMEAChecksum("PVLMVID") + "\r\n";
  std::string reset = "$PVLMRST*" + NMEAChecksum("PVLMRST") + "\r\n";
  Bytes out;
  engine.Receive(reinterpret_cast<const std::uint8_t*>(identify.data()), identify.size(), out);
  EXPECT_EQ(std::string(out.begin(), out.end()).rfind("$PVLMVID,", 0), 0u);

  // The reset sentence and a bootloader request in one go: the request is
  // answered by the restarted bootloader.
  Bytes wire(reset.begin(), reset.end());
  Bytes version = Frame({0x00, 0x02});
  // Both go in with one Receive call, so the engine has to change mode in the middle of its input
  // and pass the remaining bytes to the bootloader.
  wire.insert(wire.end(), version.begin(), version.end());
  out.clear();
  engine.Receive(wire.data(), wire.size(), out);
  EXPECT_EQ(engine.CurrentMode(), VirtualInstrument::Mode::kBootloader);
  std::string text(out.begin(), out.end());
  ASSERT_EQ(text.rfind("$PVLMRST,OK*", 0), 0u);
  // The reset reply ends with a line feed, so the bootloader's frame begins at the byte after it.
  EXPECT_EQ(Decode(Bytes(out.begin() + static_cast<std::ptrdiff_t>(text.find('\n') + 1), out.end()))
                .result,
            FrameResult::Bytes(5));
  // Entry 0 is the command 08 exchange. Firmware sentences are noted without their CR LF.
  EXPECT_EQ(engine.Transcript()[1], "firmware $PVLMVID*" + NMEAChecksum("PVLMVID"));
}

TEST(VirtualInstrument, IgnoresInputWhileRestarting) {
  InstrumentOptions o;
  o.verify_ok_delay_ms = 60'000;  // never within this test
  VirtualInstrument engine(o);
  Exchange(engine, {0x08});
  // Command 08 was accepted but the delay has not run out: requests are dropped in this span,
  // though the mode still reads as bootloader.
  EXPECT_TRUE(Exchange(engine, {0x00, 0x02}).empty());
  EXPECT_EQ(engine.CurrentMode(), VirtualInstrument::Mode::kBootloader);
}

}  // namespace
}  // namespace lumo::sim
