// The instrument's memory as the HEX file, the bootloader and the virtual
// instrument all see it: program memory written in 256-byte blocks, the
// resource data above it, and the resource memory the running firmware
// rewrites in blocks of 4096 bytes.
#pragma once

#include <cstdint>

namespace lumo {

// HEX-file addresses: 16 bits per record, the upper bits from an extended
// linear address record.
inline constexpr std::uint32_t HexAddressMask = 0xFFFF;
inline constexpr std::uint16_t BlockOffsetMask = 0x00FF;
inline constexpr std::uint32_t BlockBaseMask = 0x00FFFF00;
inline constexpr std::uint32_t UpperAddressMask = 0x01FF0000;
inline constexpr int UpperAddressLimit = 253;
// From here on the file's data is resource data, not program memory.
inline constexpr std::int32_t ResourceBase = 0x56000;

// Program memory: blocks of 256 bytes, two bytes per device address.
inline constexpr int ProgramRowBytes = 256;
inline constexpr std::uint8_t BytesPerAddress = 2;
inline constexpr std::uint32_t AddressMask = 0x01FFFFFF;
inline constexpr int ErasePageBytes = 2048;
inline constexpr std::int32_t EraseStart = 0;
inline constexpr std::int32_t ProgramMemoryEnd = 0x2ABFF;
// The erase stops 1024 addresses short of the end of program memory.
inline constexpr std::int32_t EraseEnd = ProgramMemoryEnd - 1024;
inline constexpr int ReadChunkBytes = 4;
// Where the bootloader keeps its jump: the read-back of the chunk of
// ReadChunkBytes at each of these device addresses never shows what was
// written, so it is never compared.
inline constexpr std::int32_t VerifySkipAddresses[] = {0, 2, 256, 258};

// Resource memory as the write sentence addresses it: a block number of 8
// bits and a byte offset inside the block.
inline constexpr std::int32_t kResourceBlockBytes = 4096;
inline constexpr std::int32_t kResourceBlockCount = 256;

// Whether resource data at `address` has a block of its own: from block 256
// on the number would be cut to 8 bits and the data land in another block.
constexpr bool InResourceBlocks(std::int64_t address) {
  return address >= 0 && address / kResourceBlockBytes < kResourceBlockCount;
}

}  // namespace lumo
