/*
 * Runs ParseDecimal over a table of texts, each with an inclusive upper limit, and compares the
 * optional it returns with the expected one: digits alone within the limit give a number, while a
 * sign, space, letter, point or empty text gives nullopt.
 */
#include "common/decimal_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace lumo {
namespace {

TEST(ParseDecimalTest, DigitsOnlyUpToTheLimit) {
  constexpr std::int64_t kInt = std::numeric_limits<int>::max();
  // Here the limit is the type's own largest value, so 9223372036854775808, one above it, has to
  // give nullopt and not a wrapped number.
  constexpr std::int64_t kLong = std::numeric_limits<std::int64_t>::max();
  const struct {
    std::string text;
    std::int64_t max;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"0", kInt, 0},
      {"115200", kInt, 115200},
      {"007", kInt, 7},
      {"2147483647", kInt, kInt},
      {"2147483648", kInt, std::nullopt},
      {"99999", 99999, 99999},
      {"100000", 99999, std::nullopt},
      {"9", 5, std::nullopt},
      {"9223372036854775807", kLong, kLong},
      {"9223372036854775808", kLong, std::nullopt},
      {"99999999999999999999999", kLong, std::nullopt},
      {"", kInt, std::nullopt},
      {"-1", kInt, std::nullopt},
      {"+1", kInt, std::nullopt},
      {" 1", kInt, std::nullopt},
      {"1 ", kInt, std::nullopt},
      {"12a", kInt, std::nullopt},
      {"1.5", kInt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseDecimal(c.text, c.max), c.value) << '"' << c.text << "\" up to " << c.max;
  }
}

}  // namespace
}  // namespace lumo
