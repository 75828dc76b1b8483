/*
 * Turns a row's address and bytes into hex text; the pointer form of FormatRow lays out the line
 * for both the string-returning and the appending form.
 */
#include "firmware/row.h"

#include "common/hex_digits.h"

namespace lumo {
namespace {

constexpr std::size_t kFirstByteColumn = 7;  // 0-based; each byte takes three columns

void PutByte(std::uint8_t value, char* out) {
  out[0] = kHexDigits[value >> 4];
  out[1] = kHexDigits[value & 0xF];
}

}  // namespace

void FormatRow(std::uint32_t address, const std::uint8_t* bytes, char* out) {
  PutByte(static_cast<std::uint8_t>(address >> 16), out);
  PutByte(static_cast<std::uint8_t>(address >> 8), out + 2);
  PutByte(static_cast<std::uint8_t>(address), out + 4);
  out[6] = ' ';
  char* p = out + kFirstByteColumn;
  for (int j = 0; j < kRowBytes; ++j, p += 3) {
    PutByte(bytes[j], p);
    // The last byte's blank lands at out[54], as 7 + 15 x 3 + 2 = 54; no terminating NUL is
    // written.
    p[2] = ' ';
  }
}

std::string FormatRow(const Row& row) {
  std::string line(kRowLineLength, ' ');
  FormatRow(row.address, row.bytes.data(), line.data());
  return line;
}

void AppendRowLine(const Row& row, std::string& text) {
  const std::size_t at = text.size();
  // Resized before data() is taken, since growing may move the buffer; the extra character is for
  // the LF.
  text.resize(at + kRowLineLength + 1);
  FormatRow(row.address, row.bytes.data(), text.data() + at);
  text.back() = '\n';
}

std::string RowDigits(const Row& row) {
  std::string digits(2 * kRowBytes, '0');
  for (int j = 0; j < kRowBytes; ++j)
    PutByte(row.bytes[static_cast<std::size_t>(j)], &digits[2 * static_cast<std::size_t>(j)]);
  return digits;
}

}  // namespace lumo
