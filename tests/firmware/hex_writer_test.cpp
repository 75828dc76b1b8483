// Blocks back to a firmware file: the text must pass the check and decode to
// exactly the same blocks.
#include "firmware/hex_writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "files/firmware_file_reader.h"
#include "support/image_text.h"
#include "support/temp_folder.h"

namespace lumo {
namespace {

using testing::TempFolder;

ImageBlock Filled(std::uint32_t address, std::uint8_t seed) {
  ImageBlock block;
  block.address = address;
  for (std::size_t i = 0; i < block.bytes.size(); ++i) {
    block.bytes[i] = i % 4 == 3 ? 0 : static_cast<std::uint8_t>(seed + i * 5);
  }
  return block;
}

// Blocks at the bottom, on both sides of a 64 KiB boundary and in the
// resource area, so that the extended address records are needed.
TEST(HexWriterTest, WrittenFileDecodesToTheSameBlocks) {
  const std::vector<ImageBlock> program = {Filled(0x000000, 1), Filled(0x00FF00, 2),
                                           Filled(0x010000, 3), Filled(0x054F00, 4)};
  const ImageBlock resource = Filled(0x056000, 5);
  std::vector<ImageBlock> all = program;
  all.push_back(resource);

  TempFolder folder;
  const std::string path = folder / "out.hex";
  TempFolder::WriteFile(path, FormatHexFile(all));

  const std::string text = TempFolder::ReadFile(path);
  EXPECT_EQ(text.substr(0, 17), ":020000040000FA\r\n");
  EXPECT_NE(text.find("\r\n:020000040001F9\r\n:10000000"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 13), ":00000001FF\r\n");
  EXPECT_EQ(CheckHexFile(path), HexCheck::kValid);
  FirmwareImage decoded;
  EXPECT_EQ(DecodeHexFile(path, decoded), FileRefusals{});
  EXPECT_EQ(decoded.program, program);
  std::vector<Row> resources;
  AppendBlockRows(resource, resources);
  EXPECT_EQ(decoded.resources, resources);
}

TEST(HexWriterTest, NoBlocksGiveAFileWithTheEndRecordOnly) {
  EXPECT_EQ(FormatHexFile({}), ":00000001FF\r\n");
}

}  // namespace
}  // namespace lumo
