// lumoloader-cli --inspect, run as the built program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/firmware_file_reader.h"
#include "firmware/hexfile.h"
#include "support/cli_process.h"
#include "support/hex_fixture.h"
#include "support/odd_paths.h"
#include "support/temp_folder.h"

namespace lumo {
namespace {

using testing::BoundedFifo;
using testing::Data;
using testing::DecodeRows;
using testing::kEndOfFile;
using testing::Lines;
using testing::Record;
using testing::RowLines;
using testing::Seq;
using testing::TempFolder;
using testing::UpperAddress;

// A run's exit status and its two streams, kept apart because the tests expect the check line and
// the rows on stdout and the reasons on stderr.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs the built program on one file. The streams are copied only after Wait has returned, so they
// belong to a finished run.
Outcome Inspect(const TempFolder& dir, const std::string& file) {
  testing::CliProcess cli({"--inspect", file}, dir.Path());
  Outcome o;
  o.status = cli.Wait();
  o.out = cli.out;
  o.err = cli.err;
  return o;
}

// The expected text is built with the same reader and decoder that the test links in, so it shows
// only that the program prints what they return. The two literal rows below pin the bytes
// themselves. Address 0x056000 is the first one listed under resources.
TEST(Inspect, ValidFileListsBothLists) {
  TempFolder dir;
  const std::string file =
      dir.Write("fw.hex", Lines({Data(0x0100, {0x12, 0x34, 0x56}), UpperAddress(5),
                                 Data(0x6000, Seq(0x80, 16)), kEndOfFile}));
  RowLines firmware, resources;
  DecodeRows(ReadFirmwareFile(file), firmware, resources);
  std::string expected =
      "check: 1\nfirmware 16 rows\n" + Lines(firmware) + "resources 16 rows\n" + Lines(resources);

  const Outcome o = Inspect(dir, file);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, expected);
  // Three bytes were given; the rest of the row is filler, 00 in each fourth place and FF
  // elsewhere. The newline in front ties the match to the start of a line.
  EXPECT_NE(o.out.find("\n000100 12 34 56 00 FF FF FF 00 FF FF FF 00 FF FF FF 00 \n"),
            std::string::npos);
  EXPECT_NE(o.out.find("\n056000 80 81 82 83 84 85 86 87 88 89 8A 8B 8C 8D 8E 8F \n"),
            std::string::npos);
  EXPECT_EQ(o.err, "");
}

// About 300 KiB of rows, written in several pieces.
TEST(Inspect, LargeFileListsEveryRow) {
  std::vector<std::string> lines;
  for (std::uint32_t a = 0; a < 0x70000; a += 0x40) {
    // A data record carries only 16 address bits, so each 64 KiB step needs a new upper address:
    // at 0x10000 the upper half becomes 1 and the low half starts again from 0.
    if (a % 0x10000 == 0) lines.push_back(UpperAddress(static_cast<std::uint16_t>(a >> 16)));
    lines.push_back(
        Data(static_cast<std::uint16_t>(a), Seq(static_cast<std::uint8_t>(a >> 6), 16)));
  }
  lines.push_back(kEndOfFile);
  TempFolder dir;
  const std::string file = dir.Write("big.hex", Lines(lines));
  RowLines firmware, resources;
  DecodeRows(ReadFirmwareFile(file), firmware, resources);
  // Only 16 of every 64 bytes are supplied, yet the gaps are listed too: 0x56000 / 16 = 22016
  // rows.
  ASSERT_EQ(firmware.size(), 0x56000u / 16);

  const Outcome o = Inspect(dir, file);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "check: 1\nfirmware " + std::to_string(firmware.size()) + " rows\n" +
                       Lines(firmware) + "resources " + std::to_string(resources.size()) +
                       " rows\n" + Lines(resources));
}

// An end-of-file record alone passes the check with 1, unlike a file with no bytes, which gives -1
// below.
TEST(Inspect, EmptyListsAreCounted) {
  TempFolder dir;
  const Outcome o = Inspect(dir, dir.Write("eof.hex", kEndOfFile));
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "check: 1\nfirmware 0 rows\nresources 0 rows\n");
}

TEST(Inspect, FailuresExitOneWithTheReason) {
  struct Case {
    const char* what;
    // An empty text still writes bad.hex, with nothing in it; the absent file is tried after the
    // loop.
    std::string text;  // empty: no file at all
    std::string out;
    // Only a fragment is compared, since the full message includes the temporary folder's path.
    std::string err_part;
  };
  const std::string data = Data(0, {1, 2, 3, 4});
  // Stdout is compared whole, so it also shows how far a run got: ":0" fails before any check
  // line, while the blank line passes the check and fails in decoding, with no rows printed. The
  // binary text needs its length of 10 because it holds zero bytes, and its literal is split so
  // that the E is not read as another hex digit of \x7F.
  const Case cases[] = {
      // The check's refusal, then why, as an update's log says it.
      {"byte-order mark", "\xEF\xBB\xBF" + kEndOfFile, "check: -4\n",
       "bad.hex is not a valid Intel HEX firmware file\nlumoloader-cli: Line 1 starts with "
       "\"\\xEF\\xBB\\xBF:00000001...\" instead of ':' (the start of a record).\n"},
      {"no end of file", Lines({data}), "check: -5\n",
       "\nlumoloader-cli: The file ends at line 1 without an end-of-file record (:00000001FF).\n"},
      {"empty file", "", "check: -1\n", "\nlumoloader-cli: The file is empty.\n"},
      {"binary file",
       std::string("\x7F"
                   "ELF\x02\x01\x01\0\0\0",
                   10),
       "check: -4\n", "\nlumoloader-cli: This is not an Intel HEX text file.\n"},
      {"conversion error in the check", ":0\n", "", "bad.hex, line 1: the line ends before"},
      {"blank line the decoder cannot read", Lines({data, "", kEndOfFile}), "check: 1\n",
       "bad.hex, line 2: the line ends before columns 2-3"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    const Outcome o = Inspect(dir, dir.Write("bad.hex", c.text));
    EXPECT_EQ(o.status, 1) << c.what;
    EXPECT_EQ(o.out, c.out) << c.what;
    EXPECT_NE(o.err.find(c.err_part), std::string::npos) << c.what << ": " << o.err;
  }
  TempFolder dir;
  const std::string missing = dir / "missing.hex";
  const Outcome o = Inspect(dir, missing);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find(missing), std::string::npos) << o.err;
}

// Segment 0x1000 would move the last byte to 0x10010 and add a second block of rows. The count of
// 16 shows that the listing leaves the segment out, and the exit status stays 0 despite the
// refusal on stderr.
TEST(Inspect, ListsWhatAnUpdateRefusesAndSaysWhyOnStderr) {
  TempFolder dir;
  const std::string file =
      dir.Write("seg.hex",
                Lines({Data(0, Seq(1, 16)), Record(2, 0, {0x10, 0}), Data(0x10, {1}), kEndOfFile}));
  const Outcome o = Inspect(dir, file);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out.rfind("check: 1\nfirmware 16 rows\n000000 01 02 03", 0), 0u) << o.out;
  EXPECT_EQ(o.err,
            "lumoloader-cli: Line 2 holds an extended segment address record (:020000021000EC); "
            "files that place data by segment are not taken.\n"
            "lumoloader-cli: an update would refuse " +
                file + "\n");
}

// Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never ends, so
// the kind of path has to be settled before any reading.
TEST(Inspect, PathsThatAreNoFileAreRefusedAtOnce) {
  TempFolder dir;
  const std::string fifo = dir / "fifo.hex";
  BoundedFifo bounded(fifo);
  ASSERT_TRUE(bounded.Ok());
  const std::pair<std::string, std::string> cases[] = {
      {dir.Path(), "a folder"},
      {fifo, "a FIFO (named pipe)"},
      {"/dev/zero", "a character device"},
  };
  for (const auto& [path, kind] : cases) {
    const Outcome o = Inspect(dir, path);
    EXPECT_EQ(o.status, 1) << path;
    EXPECT_EQ(o.out, "") << path;
    EXPECT_NE(o.err.find(path + ": it is " + kind + ", not a regular file"), std::string::npos)
        << o.err;
  }
  EXPECT_FALSE(bounded.Fired()) << "the listing waited on the FIFO";
}

}  // namespace
}  // namespace lumo
