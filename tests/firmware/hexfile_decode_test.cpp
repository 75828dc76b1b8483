#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "files/firmware_file_reader.h"
#include "firmware/hexfile.h"
#include "support/hex_fixture.h"
#include "support/temp_folder.h"

namespace lumo {
namespace {

using testing::Bytes;
using testing::Data;
using testing::DecodeRows;
using testing::kEndOfFile;
using testing::Lines;
using testing::Record;
using testing::RowLines;
using testing::Seq;
using testing::TempFolder;
using testing::UpperAddress;

using ByteMap = std::map<std::uint32_t, std::uint8_t>;

struct Decoded {
  RowLines firmware;
  RowLines resources;
};

// The decoder reads the file's text from memory; reading the system's files
// is tested in tests/files.
Decoded DecodeText(const std::string& text) {
  Decoded d;
  DecodeRows(FirmwareFile{"f.hex", text}, d.firmware, d.resources);
  return d;
}

std::vector<std::string> Addresses(const RowLines& rows) {
  std::vector<std::string> out;
  for (const std::string& row : rows) out.push_back(row.substr(0, 6));
  return out;
}

// The 16 Row line addresses of the blocks at these bases.
std::vector<std::string> BlockRows(std::initializer_list<std::uint32_t> bases) {
  std::vector<std::string> out;
  char buf[8];
  for (std::uint32_t base : bases) {
    for (int m = 0; m < 16; ++m) {
      std::snprintf(buf, sizeof buf, "%06X", base + 16 * m);
      out.push_back(buf);
    }
  }
  return out;
}

TEST(DecodeHexFile, RowLineFormat) {
  const Decoded d = DecodeText(Lines({Data(0x0100, {0x12, 0x34, 0x56}), kEndOfFile}));
  ASSERT_EQ(d.firmware.size(), 16u);
  EXPECT_TRUE(d.resources.empty());
  EXPECT_EQ(d.firmware[0], "000100 12 34 56 00 FF FF FF 00 FF FF FF 00 FF FF FF 00 ");
  EXPECT_EQ(d.firmware[0].size(), 55u);
  // Every other line of the block is Blank fill.
  EXPECT_EQ(d.firmware[15], "0001F0 FF FF FF 00 FF FF FF 00 FF FF FF 00 FF FF FF 00 ");
}

TEST(DecodeHexFile, UpperAddressZeroIsInsertedUnlessTheFileOpensWithIt) {
  const std::string data = Data(0x0040, {0xAB, 0xCD});
  struct Case {
    std::string first;
    int pumps;  // lines parsed + record entries, one entry per line
  };
  // Exactly ":020000040000FA": no copy, 3 lines. Any other first line (here
  // the same record in lower case) gets it inserted before: 4 lines.
  for (const Case& c : {Case{":020000040000FA", 3 + 3}, Case{":020000040000fa", 4 + 4},
                        Case{":020000040000FA ", 4 + 4}}) {
    RowLines firmware, resources;
    int pumps = 0;
    DecodeRows(FirmwareFile{"f.hex", Lines({c.first, data, kEndOfFile})}, firmware, resources,
               [&] { ++pumps; });
    EXPECT_EQ(pumps, c.pumps) << c.first;
    ASSERT_EQ(firmware.size(), 16u) << c.first;
    EXPECT_EQ(firmware[4].substr(0, 13), "000040 AB CD ") << c.first;
  }
}

TEST(DecodeHexFile, AddressesFollowTheExtendedLinearAddressOnly) {
  const Decoded d = DecodeText(Lines({
      Data(0x0100, {1}),           // before any upper address: upper 0
      UpperAddress(0x0001),        //
      Data(0x0200, {2}),           // 0x010200
      Record(2, 0, {0x10, 0x00}),  // extended segment address: ignored
      Data(0x0300, {3}),           // still 0x010300
      Record(3, 0, {0, 0, 0, 0}),  // start segment address: ignored
      UpperAddress(0x0005),        //
      Data(0x6000, {4}),           // 0x056000: resource
      kEndOfFile,
  }));
  EXPECT_EQ(Addresses(d.firmware), BlockRows({0x000100, 0x010200, 0x010300}));
  EXPECT_EQ(Addresses(d.resources), BlockRows({0x056000}));
  const ByteMap bytes = Bytes(d.firmware);
  EXPECT_EQ(bytes.at(0x000100), 1);
  EXPECT_EQ(bytes.at(0x010200), 2);
  EXPECT_EQ(bytes.at(0x010300), 3);
}

TEST(DecodeHexFile, RecordsBeyondTheTakenRangeAreLeftOut) {
  struct Case {
    std::uint16_t upper;
    bool taken;
  };
  // Up to 0x00FD taken; 0x00FE to 0x01FF beyond the limit. From 0x0200 on
  // (0x8000 and up compare as negative) the masks would fold the record onto
  // low program memory, so it is left out too.
  for (const Case& c :
       {Case{0x0000, true}, Case{0x00FD, true}, Case{0x00FE, false}, Case{0x01F0, false},
        Case{0x0200, false}, Case{0x0300, false}, Case{0x8000, false}, Case{0xFFFF, false}}) {
    const Decoded d = DecodeText(Lines({
        UpperAddress(c.upper),
        Data(0x0010, {0x5A}),
        Data(0xFFF8, Seq(0x60, 16)),  // carries past 0xFFFF into the next 64 KiB
        kEndOfFile,
    }));
    const ByteMap bytes = Bytes(d.firmware);
    const ByteMap resources = Bytes(d.resources);
    if (!c.taken) {
      EXPECT_TRUE(d.firmware.empty() && d.resources.empty()) << std::hex << c.upper;
      continue;
    }
    const std::uint32_t base = c.upper * 0x10000u;
    const ByteMap& list = base >= ResourceBase ? resources : bytes;
    EXPECT_EQ(list.at(base + 0x10), 0x5A) << std::hex << c.upper;
    EXPECT_EQ(list.at(base + 0x10000 + 7), 0x6F) << std::hex << c.upper;
  }
}

TEST(DecodeHexFile, BlankBlocksByTheFourthByteRule) {
  struct Case {
    const char* what;
    std::vector<std::string> records;
    bool blank;
  };
  const Case cases[] = {
      {"only FF", {Data(0x0000, {0xFF, 0xFF, 0xFF, 0xFF})}, true},
      {"non-FF only in fourth bytes",
       {Data(0x0000, {0xFF, 0xFF, 0xFF, 0x12, 0xFF, 0xFF, 0xFF, 0x34})},
       true},
      {"non-FF in a third byte", {Data(0x0000, {0xFF, 0xFF, 0x12, 0xFF})}, false},
      {"zero in a first byte", {Data(0x0040, {0x00})}, false},
      // A record that starts off a group counts its own bytes: its fourth
      // byte (offset 4 here) is not looked at, the group's fourth (3) is.
      {"unaligned record, its own fourth byte", {Data(0x0001, {0xFF, 0xFF, 0xFF, 0x12})}, true},
      {"unaligned record, the group's fourth byte", {Data(0x0001, {0xFF, 0xFF, 0x12})}, false},
      {"carry counted from the block start",
       {Data(0x00F8, Seq(0xF0, 8)),
        Data(0x01F8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x77})},
       false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = c.records;
    lines.push_back(kEndOfFile);
    const Decoded d = DecodeText(Lines(lines));
    const bool has_block_0 = !d.firmware.empty() && d.firmware[0].substr(0, 6) == "000000";
    EXPECT_EQ(!has_block_0, c.blank) << c.what;
  }
  // The carried bytes FF FF FF 77 fall on offsets 0 to 3 of block 0x200: 77
  // is a fourth byte there, so that block is blank; only block 0 is kept.
  const Decoded d = DecodeText(
      Lines({Data(0x00F8, Seq(0xF0, 8)),
             Data(0x01F8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x77}),
             kEndOfFile}));
  EXPECT_EQ(Addresses(d.firmware), BlockRows({0x000000}));
}

TEST(DecodeHexFile, GapsKeepTheBlankFill) {
  const Decoded d = DecodeText(
      Lines({Data(0x0000, Seq(0x01, 4)), Data(0x0022, {0xAA}), Data(0x00FF, {0xBB}), kEndOfFile}));
  ASSERT_EQ(d.firmware.size(), 16u);
  EXPECT_EQ(d.firmware[0], "000000 01 02 03 04 FF FF FF 00 FF FF FF 00 FF FF FF 00 ");
  EXPECT_EQ(d.firmware[1], "000010 FF FF FF 00 FF FF FF 00 FF FF FF 00 FF FF FF 00 ");
  EXPECT_EQ(d.firmware[2], "000020 FF FF AA 00 FF FF FF 00 FF FF FF 00 FF FF FF 00 ");
  EXPECT_EQ(d.firmware[15], "0000F0 FF FF FF 00 FF FF FF 00 FF FF FF 00 FF FF FF BB ");
}

TEST(DecodeHexFile, RecordRunningPastTheBlockEndCarriesIntoTheNext) {
  const std::string carrying = Data(0x00F8, Seq(0x01, 16));
  struct Case {
    const char* what;
    std::vector<std::string> after;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"last record of the file", {}, BlockRows({0x000, 0x100})},
      {"next record far away", {Data(0x1000, {0x99})}, BlockRows({0x000, 0x100, 0x1000})},
      {"next record in the following block", {Data(0x0140, {0x99})}, BlockRows({0x000, 0x100})},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = {carrying};
    lines.insert(lines.end(), c.after.begin(), c.after.end());
    lines.push_back(kEndOfFile);
    const Decoded d = DecodeText(Lines(lines));
    EXPECT_EQ(Addresses(d.firmware), c.rows) << c.what;
    const ByteMap bytes = Bytes(d.firmware);
    for (std::uint32_t k = 0; k < 16; ++k) {
      EXPECT_EQ(bytes.at(0xF8 + k), k + 1) << c.what << " byte " << k;
    }
    EXPECT_EQ(bytes.at(0x108), 0xFF) << c.what;  // Blank fill after the carry
    EXPECT_EQ(bytes.at(0x10B), 0x00) << c.what;
  }
}

TEST(DecodeHexFile, RecordEndingAtTheBlockEndCarriesNothing) {
  const Decoded d = DecodeText(Lines({Data(0x01F0, Seq(0x01, 16)), kEndOfFile}));
  EXPECT_EQ(Addresses(d.firmware), BlockRows({0x100}));
}

TEST(DecodeHexFile, OverlappingRecordsAtABlockEndKeepEveryCarriedByte) {
  // The second record overwrites the first where they meet; the first one's
  // bytes beyond the second one's reach stay, in both blocks.
  const Decoded d =
      DecodeText(Lines({Data(0x00F0, Seq(0x01, 32)), Data(0x00F8, Seq(0xA1, 16)), kEndOfFile}));
  const ByteMap bytes = Bytes(d.firmware);
  for (std::uint32_t a = 0xF0; a < 0xF8; ++a) EXPECT_EQ(bytes.at(a), a - 0xF0 + 0x01) << a;
  for (std::uint32_t a = 0xF8; a < 0x108; ++a) EXPECT_EQ(bytes.at(a), a - 0xF8 + 0xA1) << a;
  for (std::uint32_t a = 0x108; a < 0x110; ++a) EXPECT_EQ(bytes.at(a), a - 0xF0 + 0x01) << a;
}

// What an update must refuse is said, and the lists are still filled by the
// usual rules (the listing shows them).
TEST(DecodeHexFile, NamesWhatAnUpdateMustRefuse) {
  const std::string no_program =
      "The file holds no firmware to program (nothing below address 056000).";
  const auto lower = [](std::string line) {
    std::transform(line.begin(), line.end(), line.begin(), ::tolower);
    return line;
  };
  const std::vector<std::uint8_t> zeros(64, 0);
  std::vector<std::uint8_t> one_at_24(32, 0);
  one_at_24[24] = 1;
  struct Case {
    const char* what;
    std::vector<std::string> lines;  // the end-of-file record follows
    std::vector<std::string> refusals;
  };
  const Case cases[] = {
      {"end-of-file record only", {}, {no_program}},
      {"resources only", {UpperAddress(5), Data(0x6000, Seq(1, 16))}, {no_program}},
      {"blank program data only", {Data(0, std::vector<std::uint8_t>(16, 0xFF))}, {no_program}},
      // As objcopy writes data from 64 KiB on: without the segment the
      // upper record falls onto address 0.
      {"segment address record",
       {Data(0, Seq(1, 16)), Record(2, 0, {0x10, 0x00}), Data(0, Seq(0x41, 16))},
       {"Line 2 holds an extended segment address record (:020000021000EC); files that place "
        "data by segment are not taken.",
        "Lines 1 and 3 give address 000000 different values."}},
      {"segment zero", {Record(2, 0, {0, 0}), Data(0, Seq(1, 16))}, {}},
      {"segment record after the end", {Data(0, Seq(1, 16)), kEndOfFile, Record(2, 0, {1, 0})}, {}},
      {"overlap with equal bytes, either case",
       {Data(0x100, Seq(1, 16)), lower(Data(0x0108, Seq(9, 8))), Data(0x100, Seq(1, 4))},
       {}},
      {"overlap with different bytes",
       {Data(0x100, Seq(1, 16)), Data(0x200, {7}), Data(0x0104, {5, 0x44})},
       {"Lines 1 and 3 give address 000105 different values."}},
      {"overlap in carried bytes",
       {Data(0x0F8, Seq(1, 16)), Data(0x0FC, {5, 6, 7, 8, 9, 10, 0x99, 12})},
       {"Lines 1 and 2 give address 000102 different values."}},
      {"carried bytes against a later record",
       {Data(0x0F8, Seq(1, 16)), Data(0x104, {13, 0})},
       {"Lines 1 and 2 give address 000105 different values."}},
      {"the lowest address is named",
       {Data(0, zeros), Data(8, one_at_24), Data(16, {2})},
       {"Lines 2 and 3 give address 000010 different values."}},
      // The instrument numbers its resource blocks of 4096 bytes with 8 bits.
      {"resources up to the last resource block",
       {Data(0, Seq(1, 16)), UpperAddress(0x0F), Data(0xFFF0, Seq(1, 16))},
       {}},
      {"resources beyond the last resource block",
       {Data(0, Seq(1, 16)), UpperAddress(0x10), Data(0x0010, Seq(1, 16))},
       {"Resource data at address 100000 lies beyond the instrument's resource blocks."}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = c.lines;
    lines.push_back(kEndOfFile);
    RowLines firmware, resources;
    EXPECT_EQ(DecodeRows(FirmwareFile{"f.hex", Lines(lines)}, firmware, resources), c.refusals)
        << c.what;
  }
}

TEST(DecodeHexFile, ZeroLengthRecordOpensABlankBlock) {
  const std::string first = Data(0x0000, {0x11});
  const std::string empty = Data(0x0300, {});
  EXPECT_EQ(Addresses(DecodeText(Lines({first, empty, kEndOfFile})).firmware), BlockRows({0x000}));
  EXPECT_EQ(Addresses(DecodeText(Lines({first, empty, Data(0x0310, {0x22}), kEndOfFile})).firmware),
            BlockRows({0x000, 0x300}));
}

TEST(DecodeHexFile, NonOverlappingRecordsGiveTheSameListsInAnyOrder) {
  std::vector<std::string> records;
  for (std::uint16_t a = 0x0000; a < 0x0800; a += 0x0030) {
    records.push_back(Data(a, Seq(static_cast<std::uint8_t>(a), 0x30)));
  }
  const std::string zero = ":020000040000FA";
  std::vector<std::string> ordered = {zero};
  ordered.insert(ordered.end(), records.begin(), records.end());
  ordered.push_back(kEndOfFile);
  const Decoded reference = DecodeText(Lines(ordered));
  ASSERT_EQ(reference.firmware.size(), 9u * 16);  // up to 0x80F

  std::mt19937 random(7);
  for (int round = 0; round < 4; ++round) {
    std::vector<std::string> shuffled = records;
    if (round == 0) {
      std::reverse(shuffled.begin(), shuffled.end());
    } else {
      std::shuffle(shuffled.begin(), shuffled.end(), random);
    }
    shuffled.insert(shuffled.begin(), zero);
    shuffled.push_back(kEndOfFile);
    shuffled.push_back("lines after the end are not read");
    const Decoded d = DecodeText(Lines(shuffled));
    EXPECT_EQ(d.firmware, reference.firmware) << round;
    EXPECT_TRUE(d.resources.empty());
  }
}

TEST(DecodeHexFile, ListsDividedAtTheResourceBase) {
  const std::string below = Data(0x5FF0, Seq(0x10, 16));  // 0x055FF0
  const std::string above = Data(0x6000, Seq(0x20, 16));  // 0x056000
  struct Case {
    std::vector<std::string> records;
    std::vector<std::string> firmware, resources;
  };
  const Case cases[] = {
      {{below}, BlockRows({0x55F00}), {}},
      {{above}, {}, BlockRows({0x56000})},
      {{above, below}, BlockRows({0x55F00}), BlockRows({0x56000})},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = {UpperAddress(5)};
    lines.insert(lines.end(), c.records.begin(), c.records.end());
    lines.push_back(kEndOfFile);
    const Decoded d = DecodeText(Lines(lines));
    EXPECT_EQ(Addresses(d.firmware), c.firmware);
    EXPECT_EQ(Addresses(d.resources), c.resources);
  }
}

TEST(DecodeHexFile, FailureRaisesAndLeavesBothListsEmpty) {
  const std::string data = Data(0x0000, {1, 2, 3, 4});
  struct Case {
    const char* what;
    std::string text;
    std::string message_part;
  };
  const Case cases[] = {
      // The check lets a blank line through; the decoder cannot read it.
      {"blank line before the end", Lines({data, "", kEndOfFile}),
       ", line 2: the line ends before columns 2-3 (byte count)"},
      {"indented line", Lines({data, " x400", kEndOfFile}),
       ", line 2: columns 2-3 (byte count) hold \"x4\""},
      {"no end-of-file record", Lines({data, data}), ", line 3: the file ends without"},
      {"empty file", "", ", line 1: the file ends without"},
      // An indented line that reads as a record: its data is only read when
      // the block is built.
      {"bad data in an indented record", Lines({"\t04000000ZZ", kEndOfFile}),
       ", line 1: columns 10-11 (data byte 1) hold \"ZZ\""},
      {"indented record cut short", Lines({"\t0400000001", kEndOfFile}),
       ", line 1: the line ends before columns 12-13 (data byte 2)"},
  };
  const std::string path = "f.hex";
  const FirmwareImage old_image{testing::MakeBlocks(0, 1), {Row{}}};
  for (const Case& c : cases) {
    FirmwareImage image = old_image;
    try {
      DecodeHexFile(FirmwareFile{path, c.text}, image);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const HexFileError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(path + c.message_part, 0), 0u)
          << c.what << ": " << e.what();
    }
    EXPECT_EQ(image, FirmwareImage{}) << c.what;
  }
  // Data already decoded is dropped too: the failure comes after block 0.
  FirmwareImage image = old_image;
  EXPECT_THROW(
      DecodeHexFile(FirmwareFile{"g.hex", Lines({data, Data(0x1000, {1}), "\t0100200Z"})}, image),
      HexFileError);
  EXPECT_EQ(image, FirmwareImage{});
  // A file that cannot be read raises as well, through the same clean-up.
  TempFolder dir;
  EXPECT_THROW(DecodeHexFile(dir / "missing.hex", image), HexFileError);
}

TEST(DecodeHexFile, MoreThan32767LinesAndRowLines) {
  // 40,000 records of 16 bytes from 0: 40,000 Row lines across 64 KiB
  // boundaries and the resource base.
  constexpr int kRecords = 40000;
  std::string text;
  for (int i = 0; i < kRecords; ++i) {
    const std::uint32_t address = static_cast<std::uint32_t>(i) * 16;
    if (address % 0x10000 == 0)
      text += UpperAddress(static_cast<std::uint16_t>(address >> 16)) + "\n";
    std::vector<std::uint8_t> bytes(16);
    for (int k = 0; k < 16; ++k) bytes[k] = static_cast<std::uint8_t>(i + k);
    text += Data(static_cast<std::uint16_t>(address), bytes) + "\r\n";
  }
  text += kEndOfFile + "\r\n";
  const Decoded d = DecodeText(text);
  ASSERT_EQ(d.firmware.size(), static_cast<std::size_t>(ResourceBase / 16));
  ASSERT_EQ(d.resources.size(), static_cast<std::size_t>(kRecords - ResourceBase / 16));
  EXPECT_EQ(d.firmware.back().substr(0, 10), "055FF0 FF ");  // record 22015: 0x55FF = ..FF
  EXPECT_EQ(d.resources.front().substr(0, 10), "056000 00 ");
  EXPECT_EQ(d.resources.back(), "09C3F0 3F 40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E ");
}

// Records with equal addresses end in the order this quicksort leaves them:
// for 5, 1, 5, 1 the pairs come out swapped, unlike a stable sort.
TEST(SortDataRecords, MiddlePivotQuicksortOrder) {
  std::vector<DataRecord> records = {{5, 0, "A"}, {1, 0, "B"}, {5, 0, "C"}, {1, 0, "D"}};
  SortDataRecords(records, 0, 3);
  std::string order;
  for (const DataRecord& r : records) order += r.data;
  EXPECT_EQ(order, "DBAC");

  // Only the given range is sorted; negative addresses come first.
  records = {{9, 0, "a"}, {3, 0, "b"}, {-2, 0, "c"}, {1, 0, "d"}, {0, 0, "e"}};
  SortDataRecords(records, 1, 3);
  order.clear();
  for (const DataRecord& r : records) order += r.data;
  EXPECT_EQ(order, "acdbe");
}

TEST(SortDataRecords, SortsLargeAndDegenerateArrays) {
  std::mt19937 random(11);
  for (const char* kind : {"random", "equal", "ascending then zeros", "descending"}) {
    std::vector<DataRecord> records(200000);
    for (std::size_t i = 0; i < records.size(); ++i) {
      std::int32_t a = 0;
      if (std::string(kind) == "random") a = static_cast<std::int32_t>(random());
      if (std::string(kind) == "ascending then zeros") a = i < 190000 ? static_cast<int>(i) : 0;
      if (std::string(kind) == "descending") a = -static_cast<std::int32_t>(i);
      records[i].address = a;
    }
    SortDataRecords(records, 0, static_cast<std::int64_t>(records.size()) - 1);
    EXPECT_TRUE(std::is_sorted(
        records.begin(), records.end(),
        [](const DataRecord& x, const DataRecord& y) { return x.address < y.address; }))
        << kind;
  }
}

}  // namespace
}  // namespace lumo

namespace lumo {
namespace {

// Damaged files: each call returns or raises HexFileError, never anything
// else (run under the sanitizers, this also catches reads out of bounds).
TEST(HexFileDamage, DamagedFilesReturnOrRaiseCleanly) {
  const std::string good =
      Lines({testing::UpperAddress(0), testing::Data(0x00F8, testing::Seq(1, 16)),
             testing::Record(2, 0, {0x10, 0}), testing::Data(0x1234, testing::Seq(0x40, 32)),
             testing::UpperAddress(5), testing::Data(0x6000, testing::Seq(0x80, 16)),
             testing::kEndOfFile});
  const std::string alphabet = ":0123456789ABCDEFabcdefG \t\r\n\xEF\xFF";
  std::mt19937 random(3);
  int valid = 0;
  for (int round = 0; round < 400; ++round) {
    std::string text = good;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0:
          text[at] = alphabet[random() % alphabet.size()];
          break;
        case 1:
          text.erase(at, 1 + random() % 8);
          break;
        default:
          text.resize(at);
          break;
      }
      if (text.empty()) break;
    }
    const FirmwareFile file{"damaged.hex", text};
    try {
      if (CheckHexFile(file) == HexCheck::kValid) ++valid;
    } catch (const HexFileError&) {
    }
    FirmwareImage image;
    try {
      DecodeHexFile(file, image);
      for (const ImageBlock& block : image.program) {
        ASSERT_TRUE(block.address % ProgramRowBytes == 0 && block.address < ResourceBase);
      }
      for (const Row& row : image.resources) {
        ASSERT_TRUE(row.address % kRowBytes == 0 && row.address >= ResourceBase);
      }
    } catch (const HexFileError&) {
      EXPECT_EQ(image, FirmwareImage{});
    }
  }
  EXPECT_GT(valid, 0);  // some damage leaves a file that still passes
}

}  // namespace
}  // namespace lumo
