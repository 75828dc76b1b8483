/*
 * Runs the line splitter and the hex file check over tables of small texts held in memory. The
 * check has two ways of reporting: an outcome value when every line it reads can be converted, and
 * a HexFileError when a field is cut short or holds something other than hex digits. The outcome
 * tests cover the first way, the error tests the second, including files that cannot be read from
 * disk. Most input is built with the record helpers, and tests that need a particular defect spell
 * the record out by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/firmware_file_reader.h"
#include "firmware/hex_lines.h"
#include "firmware/hexfile.h"
#include "support/hex_fixture.h"
#include "support/temp_folder.h"

namespace lumo {
namespace {

using testing::Data;
using testing::kEndOfFile;
using testing::Lines;
using testing::Record;
using testing::TempFolder;

TEST(HexLines, BreaksAtCrLfLoneCrAndLoneLf) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // CR directly followed by LF counts as one break, and any other CR or LF is a break of its own.
  // In "a\r\r\n" the first CR ends "a" and the CR LF pair ends an empty line, giving two lines.
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a\r\n", {"a"}},  // the last break adds no empty line
      {"a\r", {"a"}},
      {"a\n\r", {"a", ""}},  // LF then a lone CR: two breaks
      {"a\r\r\n", {"a", ""}},
      {"\r\n\r\n", {"", ""}},
      {"a\n\nb", {"a", "", "b"}},
      {"\xEF\xBB\xBF:00", {"\xEF\xBB\xBF:00"}},  // bytes kept as they stand
  };
  for (const Case& c : cases) {
    const auto split = hex::SplitLines(c.text);
    EXPECT_EQ(std::vector<std::string>(split.begin(), split.end()), c.lines) << c.text;
  }
}

struct CheckCase {
  const char* what;
  std::string text;
  HexCheck expected;
};

TEST(CheckHexFile, Outcomes) {
  const std::string data = Data(0x0100, {0x12, 0x34, 0x56, 0x78});
  // One byte F5 gives checksum 0A: a pair cut to its first digit reads "A".
  const std::string cut_checksum = ":01000000F5A";
  // Lines are judged in order up to the end-of-file record, and the first one that fails gives the
  // outcome. Empty text has no lines at all, while a single break makes one blank line, hence the
  // two different outcomes. A checksum is the two's complement of the byte sum: 04 01 02 03 04 add
  // up to 0E, so F2 would pass and F3 fails.
  const CheckCase cases[] = {
      {"empty file", "", HexCheck::kNoLines},
      {"one blank line", "\n", HexCheck::kNoEndOfFile},
      {"blank lines only", "\n \n\t\r\n\r", HexCheck::kNoEndOfFile},
      {"end-of-file record only", kEndOfFile, HexCheck::kValid},
      {"end-of-file record and a break", kEndOfFile + "\r\n", HexCheck::kValid},
      {"end-of-file checksum FE", ":00000001FE\n", HexCheck::kBadChecksum},
      {"lines after end of file unread", Lines({kEndOfFile, "junk", ":zz", ""}), HexCheck::kValid},
      {"text after the checksum", ":00000001FFtrailing text\n", HexCheck::kValid},
      {"byte-order mark", "\xEF\xBB\xBF" + Lines({data, kEndOfFile}), HexCheck::kBadStart},
      {"records without end of file", Lines({data, data}), HexCheck::kNoEndOfFile},
      {"blank last line, no end of file", Lines({data, ""}), HexCheck::kNoEndOfFile},
      {"blank and indented lines pass", Lines({"", data, " x", "\tnot hex ::", kEndOfFile}),
       HexCheck::kValid},
      {"lower case digits", Lines({":0400ab00deadbeef19", ":00000001ff"}), HexCheck::kValid},
      {"bad checksum in a data record", Lines({":0400000001020304F3", kEndOfFile}),
       HexCheck::kBadChecksum},
      {"other first character", Lines({data, ";comment", kEndOfFile}), HexCheck::kBadStart},
      {"first failing line decides", Lines({"x", ":00000001FE", kEndOfFile}), HexCheck::kBadStart},
      {"checksum cut to one digit, right", Lines({cut_checksum, kEndOfFile}), HexCheck::kValid},
      {"checksum cut to one digit, wrong", ":00000001F\n", HexCheck::kBadChecksum},
      // Only with CR taken as a break is the end-of-file record a line of its own.
      {"lone CR breaks", data + "\r" + kEndOfFile + "\r", HexCheck::kValid},
      {"mixed breaks", data + "\r\n" + data + "\r" + data + "\n" + kEndOfFile, HexCheck::kValid},
  };
  for (const CheckCase& c : cases) {
    EXPECT_EQ(CheckHexFile(FirmwareFile{"f.hex", c.text}), c.expected) << c.what;
  }
}

TEST(CheckHexFile, EveryRecordTypePassesWithItsChecksum) {
  // Type 1 is left out because it marks the end of the file. For type 0 the bytes 02 12 34 00 AB
  // CD add up to 1C0, so the checksum is 40; for type FF it is 41.
  for (int type : {0, 2, 3, 4, 5, 6, 0x7F, 0xFF}) {
    const std::string text = Lines({Record(type, 0x1234, {0xAB, 0xCD}), kEndOfFile});
    EXPECT_EQ(CheckHexFile(FirmwareFile{"f.hex", text}), HexCheck::kValid) << type;
  }
}

struct ErrorCase {
  const char* what;
  std::string text;
  std::string message_part;  // after "<path>, line <n>: "
  // Counted from 1, as are the columns in the messages.
  int line;
};

TEST(CheckHexFile, ConversionErrorsNameFileLineAndField) {
  const std::string data = Data(0x0000, {1, 2, 3, 4});
  // The colon is column 1, so data byte n stands at columns 8+2n and 9+2n, and the checksum
  // follows the last one: columns 18-19 for four bytes. A lone colon must be reported at the
  // record type, not at the byte count, so the order in which fields are checked matters here.
  const ErrorCase cases[] = {
      {"colon alone", ":\n", "the line ends before columns 8-9 (record type)", 1},
      {"colon and one digit", Lines({data, ":0"}), "the line ends before columns 8-9", 2},
      {"checksum missing", Lines({data, data, ":0400000001020304"}),
       "the line ends before columns 18-19 (checksum)", 3},
      {"data cut short", ":04000000010203\n", "the line ends before columns 16-17 (data byte 4)",
       1},
      {"space in a field", ": 0000001FF\n", "columns 2-3 (byte count) hold \" 0\"", 1},
      {"letter in the type", ":000000G1FF\n", "columns 8-9 (record type) hold \"G1\"", 1},
      {"letter in a data byte", ":0400000001XY0304F3\n", "columns 12-13 (data byte 2) hold \"XY\"",
       1},
  };
  const std::string path = "broken.hex";
  for (const ErrorCase& c : cases) {
    try {
      CheckHexFile(FirmwareFile{path, c.text});
      ADD_FAILURE() << c.what << ": no error";
    } catch (const HexFileError& e) {
      const std::string prefix = path + ", line " + std::to_string(c.line) + ": ";
      // Searching backwards from position 0 can match only at the start, so this tests for a
      // prefix.
      EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << c.what << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
}

TEST(CheckHexFile, UnreadableFileRaisesNamingIt) {
  TempFolder dir;
  // The two paths can fail at different steps: on Linux a folder may open for reading and fail
  // only at the first read.
  for (const std::string& path : {dir / "missing.hex", dir.Path() /* a folder */}) {
    try {
      CheckHexFile(path);
      ADD_FAILURE() << path << ": no error";
    } catch (const HexFileError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace lumo
