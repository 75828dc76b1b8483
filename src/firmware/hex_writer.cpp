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
  put(static_cast<std::uint8_t>(-sum));
  text += "\r\n";
}

}  // namespace

bool IsBlankBlock(ImageBlock block) {
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (i % 4 != 3 && block[i] != 0xFF) return false;
  }
  return true;
}

void AppendBlockRows(std::uint32_t base, ImageBlock block, RowLines& rows) {
  for (int m = 0; m < ProgramRowBytes / kRowBytes; ++m) {
    std::string row(kRowLineLength, ' ');
    FormatRow(base + static_cast<std::uint32_t>(kRowBytes * m),
              block.data() + static_cast<std::size_t>(kRowBytes * m), row.data());
    rows.push_back(std::move(row));
  }
}

std::string FormatHexFile(const RowLines& rows) {
  std::string text;
  text.reserve(rows.size() * 45 + 32);
  std::int64_t upper = -1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row row = RowAt(rows, i);
    // A row never crosses a 64 KiB boundary: its address is a multiple of 16.
    if (row.address % kRowBytes != 0) ThrowNotARowLine(i);
    const std::uint32_t address = row.address;
    if (static_cast<std::int64_t>(address >> 16) != upper) {
      upper = address >> 16;
      const std::uint8_t linear[2] = {static_cast<std::uint8_t>(upper >> 8),
                                      static_cast<std::uint8_t>(upper)};
      AppendRecord(text, 0, 0x04, linear, 2);
    }
    AppendRecord(text, static_cast<std::uint16_t>(address), 0x00, row.bytes.data(), kRowBytes);
  }
  AppendRecord(text, 0, 0x01, nullptr, 0);
  return text;
}

}  // namespace lumo
