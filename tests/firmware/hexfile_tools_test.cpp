// The decoder against files written by independent tools: random data with
// every byte value, written as Intel HEX by srec_cat and objcopy at several
// addresses and record lengths, must decode back to the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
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
using testing::TempFolder;
using ByteMap = std::map<std::uint32_t, std::uint8_t>;

bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<std::uint8_t> RandomData(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> data(size);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  for (int v = 0; v < 256; ++v) data[v * (size / 256)] = static_cast<std::uint8_t>(v);
  return data;
}

// What the lists must hold: every 256-byte block the data touches, Blank
// fill where the data does not reach, unless no byte other than the fourth
// of a group differs from FF.
ByteMap ExpectedImage(const std::vector<std::uint8_t>& data, std::uint32_t start) {
  std::map<std::uint32_t, std::vector<std::uint8_t>> blocks;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const std::uint32_t address = start + static_cast<std::uint32_t>(i);
    auto [it, added] = blocks.try_emplace(address & ~0xFFu);
    if (added) {
      for (int k = 0; k < 256; ++k) it->second.push_back(k % 4 == 3 ? 0x00 : 0xFF);
    }
    it->second[address & 0xFF] = data[i];
  }
  ByteMap image;
  for (const auto& [base, bytes] : blocks) {
    bool blank = true;
    for (int k = 0; k < 256; ++k) blank = blank && (k % 4 == 3 || bytes[k] == 0xFF);
    if (blank) continue;
    for (int k = 0; k < 256; ++k) image[base + k] = bytes[k];
  }
  return image;
}

struct ToolCase {
  const char* tool;
  std::uint32_t start;
  std::size_t size;
  int block_size;  // srec_cat's record length
};

void CheckRoundTrip(const ToolCase& c) {
  SCOPED_TRACE(std::string(c.tool) + " at 0x" + [&] {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X/%d", c.start, c.block_size);
    return std::string(buf);
  }());
  TempFolder dir;
  const std::vector<std::uint8_t> data = RandomData(c.size, c.start + c.block_size);
  const std::string bin = dir.Write("data.bin", std::string(data.begin(), data.end()));
  const std::string hex = dir / "data.hex";
  const std::string start = std::to_string(c.start);
  std::string command;
  if (std::string(c.tool) == "srec_cat") {
    command = "srec_cat '" + bin + "' -binary -offset " + start + " -o '" + hex +
              "' -intel -Output_Block_Size " + std::to_string(c.block_size);
  } else {
    command =
        "objcopy -I binary -O ihex --change-addresses " + start + " '" + bin + "' '" + hex + "'";
  }
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const FirmwareFile file = ReadFirmwareFile(hex);
  ASSERT_EQ(CheckHexFile(file), HexCheck::kValid);
  testing::RowLines firmware, resources;
  testing::DecodeRows(file, firmware, resources);

  const ByteMap expected = ExpectedImage(data, c.start);
  ByteMap decoded = Bytes(firmware);
  for (const auto& [address, value] : decoded) {
    ASSERT_LT(address, static_cast<std::uint32_t>(ResourceBase)) << "firmware";
  }
  for (const auto& [address, value] : Bytes(resources)) {
    ASSERT_GE(address, static_cast<std::uint32_t>(ResourceBase)) << "resources";
    decoded[address] = value;
  }
  ASSERT_EQ(decoded.size(), expected.size());
  for (const auto& [address, value] : expected) {
    const auto it = decoded.find(address);
    ASSERT_NE(it, decoded.end()) << std::hex << address;
    ASSERT_EQ(it->second, value) << std::hex << address;
  }
}

TEST(HexFileTools, SrecCatOutputDecodesToTheData) {
  if (!HaveTool("srec_cat")) GTEST_SKIP() << "srec_cat is not installed";
  const ToolCase cases[] = {
      // Across a 64 KiB boundary (0x50000) and the resource base (0x56000).
      {"srec_cat", 0x4F000, 0x13000, 16},
      {"srec_cat", 0x4F000, 0x13000, 32},
      {"srec_cat", 0x4F000, 0x13000, 255},  // records off the groups of four
      {"srec_cat", 0x55F10, 0x400, 7},
      // A record that runs over 0xFFFF into the next 64 KiB, not block-aligned.
      {"srec_cat", 0xFFF4, 0x2000, 16},
      {"srec_cat", 0x0, 0x800, 64},
  };
  for (const ToolCase& c : cases) CheckRoundTrip(c);
}

// objcopy writes extended segment records (type 2), which the decoder does
// not follow, for data between 64 KiB and 1 MiB; below 64 KiB it writes no
// extended record and from 1 MiB on extended linear ones.
TEST(HexFileTools, ObjcopyOutputDecodesToTheData) {
  if (!HaveTool("objcopy")) GTEST_SKIP() << "objcopy is not installed";
  const ToolCase cases[] = {
      {"objcopy", 0x0, 0xC000, 16},
      {"objcopy", 0x1234, 0x2000, 16},
      {"objcopy", 0x10F7F4, 0x1800, 16},  // over 0x110000
  };
  for (const ToolCase& c : cases) CheckRoundTrip(c);
}

}  // namespace
}  // namespace lumo
