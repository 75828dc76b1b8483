// A row: 16 consecutive bytes of program or resource memory and the HEX-file
// byte address of the first. Its text form, the Row line, is what the
// decoder's lists, the listing, the simulator's dumps and the tests hold:
//
//   "AAAAAA HH HH ... HH "   55 characters: the address in six digits, a
//                            space, then each byte as two digits and a space;
//                            digits upper case.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumo {

inline constexpr int kRowBytes = 16;
inline constexpr std::size_t kRowLineLength = 55;

struct Row {
  std::uint32_t address = 0;  // below 0x1000000: six digits
  std::array<std::uint8_t, kRowBytes> bytes{};
};

// Writes the Row line of the 16 bytes at `bytes`, the first at `address`
// (its low 24 bits), to out[0..54].
void FormatRow(std::uint32_t address, const std::uint8_t* bytes, char* out);
std::string FormatRow(const Row& row);

// The row's bytes as 32 digits, as the instrument's memory sentence carries
// them.
std::string RowDigits(const Row& row);

// The row a Row line stands for, digits of either case; nothing when `line`
// is anything else (another length, a separator that is not a space, a
// character that is not a digit).
std::optional<Row> ParseRow(std::string_view line);

}  // namespace lumo
