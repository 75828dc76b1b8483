// The firmware image as the decoder hands it on: program memory as 256-byte
// blocks with their HEX-file byte address, resource data as 16-byte rows
// with theirs. The bootloader writes, reads and compares blocks, the
// instrument stage writes rows; their text form, the Row line
// (firmware/row.h), is only made where a person reads it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/memory_map.h"
#include "firmware/row.h"

namespace lumo {

using BlockBytes = std::array<std::uint8_t, ProgramRowBytes>;

struct ImageBlock {
  std::uint32_t address = 0;  // HEX-file byte address, a multiple of ProgramRowBytes
  BlockBytes bytes{};

  friend bool operator==(const ImageBlock&, const ImageBlock&) = default;
};

struct FirmwareImage {
  std::vector<ImageBlock> program;  // non-blank blocks below ResourceBase, ascending
  std::vector<Row> resources;       // rows of the non-blank blocks from ResourceBase on

  friend bool operator==(const FirmwareImage&, const FirmwareImage&) = default;
};

// The byte an erased, never written position of a block holds: FF, and 00
// for the fourth byte of each group of four.
constexpr std::uint8_t BlankFill(int offset) { return offset % 4 == 3 ? 0x00 : 0xFF; }

// The decoder's rule: a block is blank when every byte other than the fourth
// of each group of four is FF (the fourth byte of a group is never looked at).
bool IsBlankBlock(const BlockBytes& bytes);

// The block's 16 rows (address, address + 16, ..., address + 240).
void AppendBlockRows(const ImageBlock& block, std::vector<Row>& rows);

// The block's 16 Row lines, each followed by LF.
void AppendBlockRowLines(const ImageBlock& block, std::string& text);

}  // namespace lumo
