// The Row line: one writer and one reader for every part that holds program
// or resource memory as text.
#include "firmware/row.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumo {
namespace {

Row Sample() {
  Row row;
  row.address = 0x000100;
  row.bytes = {0x12, 0x34, 0x56, 0x00, 0xFF, 0xFF, 0xFF, 0x00,
               0xFF, 0xFF, 0xFF, 0x00, 0xAB, 0xCD, 0xEF, 0x09};
  return row;
}

constexpr const char* kSampleLine = "000100 12 34 56 00 FF FF FF 00 FF FF FF 00 AB CD EF 09 ";

TEST(RowLine, WritesTheFixedColumnsAndReadsThemBack) {
  const std::string line = FormatRow(Sample());
  EXPECT_EQ(line, kSampleLine);
  EXPECT_EQ(line.size(), kRowLineLength);
  EXPECT_EQ(RowDigits(Sample()), "12345600FFFFFF00FFFFFF00ABCDEF09");

  const std::optional<Row> row = ParseRow(line);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->address, Sample().address);
  EXPECT_EQ(row->bytes, Sample().bytes);

  Row high;
  high.address = 0xFFFFF0;
  EXPECT_EQ(ParseRow(FormatRow(high))->address, 0xFFFFF0u);
}

TEST(RowLine, ReadsDigitsOfEitherCase) {
  const std::optional<Row> row =
      ParseRow("0abcd0 12 34 56 00 ff ff ff 00 FF FF FF 00 ab cd ef 09 ");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->address, 0x0ABCD0u);
  EXPECT_EQ(row->bytes, Sample().bytes);
}

TEST(RowLine, RefusesAnythingElse) {
  const std::string good = kSampleLine;
  auto with = [&good](std::size_t at, char c) {
    std::string line = good;
    line[at] = c;
    return line;
  };
  for (const std::string& bad : std::vector<std::string>{
           std::string(),
           good.substr(0, 54),  // the last space missing
           good + " ",          // one column too many
           with(0, 'G'),        // address digit
           with(5, ' '),        // address cut short
           with(6, '0'),        // no space after the address
           with(7, '-'),        // first byte
           with(53, 'x'),       // last byte
           with(9, '\t'),       // separator
           with(54, '0'),       // last separator
           "   100 12 34 56 00 FF FF FF 00 FF FF FF 00 AB CD EF 09 ",
       }) {
    EXPECT_FALSE(ParseRow(bad).has_value()) << '"' << bad << '"';
  }
}

}  // namespace
}  // namespace lumo
