/*
 * Cuts 256-byte blocks into 16-byte rows, as Row values or as text lines appended to what the
 * caller already holds, and tests blocks for blankness.
 */
#include "firmware/image.h"

#include <algorithm>

namespace lumo {

namespace {
constexpr int kRowsPerBlock = ProgramRowBytes / kRowBytes;
}  // namespace

bool IsBlankBlock(const BlockBytes& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 4 != 3 && bytes[i] != 0xFF) return false;
  }
  return true;
}

void AppendBlockRows(const ImageBlock& block, std::vector<Row>& rows) {
  for (int m = 0; m < kRowsPerBlock; ++m) {
    Row row;
    row.address = block.address + static_cast<std::uint32_t>(kRowBytes * m);
    std::copy_n(block.bytes.begin() + kRowBytes * m, kRowBytes, row.bytes.begin());
    rows.push_back(row);
  }
}

void AppendBlockRowLines(const ImageBlock& block, std::string& text) {
  std::size_t at = text.size();
  // One resize makes room for 16 lines of 56 characters, 896 in all; FormatRow fills 55 of each
  // and the LF below takes the last.
  text.resize(at + kRowsPerBlock * (kRowLineLength + 1));
  for (int m = 0; m < kRowsPerBlock; ++m, at += kRowLineLength + 1) {
    FormatRow(block.address + static_cast<std::uint32_t>(kRowBytes * m),
              block.bytes.data() + kRowBytes * m, text.data() + at);
    text[at + kRowLineLength] = '\n';
  }
}

}  // namespace lumo
