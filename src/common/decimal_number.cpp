/*
 * Builds the number from left to right, one digit at a time.
 */
#include "common/decimal_number.h"

namespace lumo {

std::optional<std::int64_t> ParseDecimal(std::string_view text, std::int64_t max) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Tested before the step so value cannot overflow: with max 255, 25 followed by 6 fails, 250 >
    // 249.
    if (value > max / 10 || value * 10 > max - digit) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace lumo
