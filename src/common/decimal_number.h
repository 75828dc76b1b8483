// Decimal numbers as the settings, the command line and the instrument's
// texts write them: digits only, no sign, no spaces, no leading "+". Every
// text the tool reads a decimal number from goes through this one parser.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace lumo {

// `text` as a number, when it is one or more decimal digits and at most
// `max`; nothing otherwise (an empty text, any other character, a larger value).
std::optional<std::int64_t> ParseDecimal(
    std::string_view text, std::int64_t max = std::numeric_limits<std::int64_t>::max());

}  // namespace lumo
