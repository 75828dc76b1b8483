// Blocks of the image: the blank rule and their rows, as values and as text.
#include "firmware/image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumo {
namespace {

// Takes each position's value from BlankFill: FF FF FF 00 in a group of four, as the row text in
// the last test shows.
BlockBytes Blank() {
  BlockBytes bytes{};
  for (int i = 0; i < ProgramRowBytes; ++i) bytes[static_cast<std::size_t>(i)] = BlankFill(i);
  return bytes;
}

TEST(ImageBlockTest, OnlyBytesOtherThanTheFourthOfAGroupDecideBlankness) {
  BlockBytes erased{};
  erased.fill(0xFF);
  BlockBytes fourth_bytes = Blank();
  fourth_bytes[3] = 0x12;
  BlockBytes data = Blank();
  // 254 % 4 is 2, so this is a third byte, in the last group; one cleared bit there is enough to
  // end blankness.
  data[254] = 0xFE;
  EXPECT_TRUE(IsBlankBlock(erased));
  EXPECT_TRUE(IsBlankBlock(Blank()));
  EXPECT_TRUE(IsBlankBlock(fourth_bytes));
  EXPECT_FALSE(IsBlankBlock(data));
}

TEST(ImageBlockTest, SixteenRowsAsValuesAndAsText) {
  ImageBlock block;
  block.address = 0x012300;
  block.bytes = Blank();
  // Index 17 is 16 + 1, hence row 1, byte 1 below.
  block.bytes[17] = 0xAB;

  std::vector<Row> rows;
  AppendBlockRows(block, rows);
  ASSERT_EQ(rows.size(), 16u);
  EXPECT_EQ(rows[1].address, 0x012310u);
  EXPECT_EQ(rows[1].bytes[1], 0xAB);
  EXPECT_EQ(rows[15].address, 0x0123F0u);

  std::string text;
  AppendBlockRowLines(block, text);
  std::string expected;
  for (const Row& row : rows) expected += FormatRow(row) + "\n";
  EXPECT_EQ(text, expected);
  // A line has 6 address digits, a space and 16 times 3 characters, 55 in all, plus the line feed,
  // so row 1 starts at 56.
  EXPECT_EQ(text.substr(56, 56), "012310 FF AB FF 00 FF FF FF 00 FF FF FF 00 FF FF FF 00 \n");
}

}  // namespace
}  // namespace lumo
