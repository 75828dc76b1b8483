// A row: 16 consecutive bytes of program or resource memory and the HEX-file
// byte address of the first. Its text form, the Row line, is what a person
// reads: the listing, the simulator's dumps and the tests show it.
//
//   "AAAAAA HH HH ... HH "   55 characters: the address in six digits, a
//                            space, then each byte as two digits and a space;
//                            digits upper case.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace lumo {

inline constexpr int kRowBytes = 16;
inline constexpr std::size_t kRowLineLength = 55;

struct Row {
  std::uint32_t address = 0;  // below 0x1000000: six digits
  std::array<std::uint8_t, kRowBytes> bytes{};

  friend bool operator==(const Row&, const Row&) = default;
};

// Writes the Row line of the 16 bytes at `bytes`, the first at `address`
// (its low 24 bits), to out[0..54].
void FormatRow(std::uint32_t address, const std::uint8_t* bytes, char* out);
std::string FormatRow(const Row& row);
// Appends the row's Row line and LF to `text`.
void AppendRowLine(const Row& row, std::string& text);

// The row's bytes as 32 digits, as the instrument's memory sentence carries
// them.
std::string RowDigits(const Row& row);

}  // namespace lumo
