/*
 * Writes the blocks in the order given, row by row, as Intel HEX records whose 16-bit addresses
 * rest on the upper half last written, which is therefore carried from block to block.
 */
#include "firmware/hex_writer.h"

#include "common/hex_digits.h"

namespace lumo {
namespace {

// Appends ":" count, address, type, data, checksum and CR LF.
void AppendRecord(std::string& text, std::uint16_t address, std::uint8_t type,
                  const std::uint8_t* data, int count) {
  auto put = [&text](std::uint8_t b) { AppendHexByte(text, b); };
  unsigned sum = static_cast<unsigned>(count) + (address >> 8) + (address & 0xFF) + type;
  text.push_back(':');
  put(static_cast<std::uint8_t>(count));
  put(static_cast<std::uint8_t>(address >> 8));
  put(static_cast<std::uint8_t>(address));
  put(type);
  for (int i = 0; i < count; ++i) {
    put(data[i]);
    sum += data[i];
  }
  // Brings the record's bytes to 0 modulo 256: count 2, type 4 and zeros elsewhere sum to 6, which
  // gives FA.
  put(static_cast<std::uint8_t>(-sum));
  text += "\r\n";
}

}  // namespace

std::string FormatHexFile(std::span<const ImageBlock> blocks) {
  std::string text;
  // A 16-byte row takes 45 characters: the colon, 8 header digits, 32 data digits, 2 checksum
  // digits, CR LF.
  text.reserve(blocks.size() * (ProgramRowBytes / kRowBytes) * 45 + 32);
  // No block has upper half -1, so even one at address 0 gets its address record first.
  std::int64_t upper = -1;
  for (const ImageBlock& block : blocks) {
    // A block never crosses a 64 KiB boundary: its address is a multiple of
    // its size.
    if (static_cast<std::int64_t>(block.address >> 16) != upper) {
      upper = block.address >> 16;
      const std::uint8_t linear[2] = {static_cast<std::uint8_t>(upper >> 8),
                                      static_cast<std::uint8_t>(upper)};
      AppendRecord(text, 0, 0x04, linear, 2);
    }
    for (int offset = 0; offset < ProgramRowBytes; offset += kRowBytes) {
      AppendRecord(text, static_cast<std::uint16_t>(block.address + offset), 0x00,
                   block.bytes.data() + offset, kRowBytes);
    }
  }
  AppendRecord(text, 0, 0x01, nullptr, 0);
  return text;
}

}  // namespace lumo
