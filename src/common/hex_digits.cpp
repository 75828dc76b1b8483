/*
 * Fills the digits from the right, lowest four bits first.
 */
#include "common/hex_digits.h"

namespace lumo {

std::string HexNumber(std::uint32_t value, int width) {
  // A negative width gives an empty text.
  std::string text(static_cast<std::size_t>(width > 0 ? width : 0), '0');
  for (auto digit = text.rbegin(); digit != text.rend(); ++digit, value >>= 4) {
    *digit = kHexDigits[value & 0x0F];
  }
  return text;
}

}  // namespace lumo
