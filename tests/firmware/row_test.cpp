// The Row line: one writer for every part that shows program or resource
// memory as text.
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

TEST(RowLine, WritesTheFixedColumns) {
  const std::string line = FormatRow(Sample());
  EXPECT_EQ(line, kSampleLine);
  EXPECT_EQ(line.size(), kRowLineLength);
  EXPECT_EQ(RowDigits(Sample()), "12345600FFFFFF00FFFFFF00ABCDEF09");

  std::string text = "x";
  AppendRowLine(Sample(), text);
  EXPECT_EQ(text, "x" + line + "\n");

  Row high;
  high.address = 0xFFFFF0;
  EXPECT_EQ(FormatRow(high).substr(0, 7), "FFFFF0 ");
}

}  // namespace
}  // namespace lumo
