// The image's values as the Row lines a person reads, so that tests can show
// and compare memory as text, and blocks of recognisable bytes to write.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "firmware/image.h"
#include "firmware/row.h"

namespace lumo::testing {

using RowLines = std::vector<std::string>;

inline RowLines RowLinesOf(const std::vector<Row>& rows) {
  RowLines lines;
  for (const Row& row : rows) lines.push_back(FormatRow(row));
  return lines;
}

inline RowLines RowLinesOf(std::span<const ImageBlock> blocks) {
  std::vector<Row> rows;
  for (const ImageBlock& block : blocks) AppendBlockRows(block, rows);
  return RowLinesOf(rows);
}

// `count` consecutive blocks from byte address `start` on, byte i of block b
// holding seed + 7 * b + i.
inline std::vector<ImageBlock> MakeBlocks(std::uint32_t start, int count, std::uint8_t seed = 0) {
  std::vector<ImageBlock> blocks(static_cast<std::size_t>(count));
  for (int b = 0; b < count; ++b) {
    ImageBlock& block = blocks[static_cast<std::size_t>(b)];
    block.address = start + static_cast<std::uint32_t>(b * ProgramRowBytes);
    for (int i = 0; i < ProgramRowBytes; ++i) {
      block.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(seed + 7 * b + i);
    }
  }
  return blocks;
}

}  // namespace lumo::testing
