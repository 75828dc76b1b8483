// Upper-case hexadecimal, the way every text of the tool and the instrument
// writes numbers and bytes: HEX files, Row lines, sentences, addresses in the
// log, the wire trace.
#pragma once

#include <cstdint>
#include <string>

namespace lumo {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// `value`'s low 4 x `width` bits as `width` digits: HexNumber(0x80, 6) is "000080".
std::string HexNumber(std::uint32_t value, int width);

// Appends `byte` as two digits.
inline void AppendHexByte(std::string& text, std::uint8_t byte) {
  text.push_back(kHexDigits[byte >> 4]);
  text.push_back(kHexDigits[byte & 0x0F]);
}

}  // namespace lumo
