// Row lines back to a firmware file: the text must pass the check and decode
// to exactly the same Row lines, and a file that cannot be written is not
// left half there.
#include "firmware/hex_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <vector>

#include "files/firmware_file_reader.h"
#include "support/temp_folder.h"

namespace lumo {
namespace {

using testing::TempFolder;
using Block = std::array<std::uint8_t, ProgramRowBytes>;

Block Filled(std::uint8_t seed) {
  Block block{};
  for (std::size_t i = 0; i < block.size(); ++i) {
    block[i] = i % 4 == 3 ? 0 : static_cast<std::uint8_t>(seed + i * 5);
  }
  return block;
}

Block BlankFill() {
  Block block{};
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = i % 4 == 3 ? 0x00 : 0xFF;
  return block;
}

TEST(BlankBlockTest, OnlyBytesOtherThanTheFourthOfAGroupDecide) {
  Block erased{};
  erased.fill(0xFF);
  Block fourth_bytes = BlankFill();
  fourth_bytes[3] = 0x12;
  Block data = BlankFill();
  data[254] = 0xFE;
  EXPECT_TRUE(IsBlankBlock(erased));
  EXPECT_TRUE(IsBlankBlock(BlankFill()));
  EXPECT_TRUE(IsBlankBlock(fourth_bytes));
  EXPECT_FALSE(IsBlankBlock(data));
}

// Blocks at the bottom, on both sides of a 64 KiB boundary and in the
// resource area, so that the extended address records are needed.
TEST(HexWriterTest, WrittenFileDecodesToTheSameRows) {
  RowLines firmware;
  AppendBlockRows(0x000000, Filled(1), firmware);
  AppendBlockRows(0x00FF00, Filled(2), firmware);
  AppendBlockRows(0x010000, Filled(3), firmware);
  AppendBlockRows(0x054F00, Filled(4), firmware);
  RowLines resources;
  AppendBlockRows(0x056000, Filled(5), resources);
  RowLines all = firmware;
  all.insert(all.end(), resources.begin(), resources.end());

  TempFolder folder;
  const std::string path = folder / "out.hex";
  TempFolder::WriteFile(path, FormatHexFile(all));

  const std::string text = TempFolder::ReadFile(path);
  EXPECT_EQ(text.substr(0, 17), ":020000040000FA\r\n");
  EXPECT_NE(text.find("\r\n:020000040001F9\r\n:10000000"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 13), ":00000001FF\r\n");
  EXPECT_EQ(CheckHexFile(path), kHexValid);
  RowLines decoded_firmware, decoded_resources;
  DecodeHexFile(path, decoded_firmware, decoded_resources);
  EXPECT_EQ(decoded_firmware, firmware);
  EXPECT_EQ(decoded_resources, resources);
}

TEST(HexWriterTest, NoRowsGiveAFileWithTheEndRecordOnly) {
  EXPECT_EQ(FormatHexFile({}), ":00000001FF\r\n");
}

TEST(HexWriterTest, ALineThatIsNoRowLineIsRefused) {
  EXPECT_THROW(FormatHexFile({"00001G FF"}), HexFileError);
}

}  // namespace
}  // namespace lumo
