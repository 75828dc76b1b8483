/*
 * Cuts an instrument sentence into its body, checksum and fields. Validation and splitting both go
 * through NMEABody, so they agree on where the body starts and ends, but a caller that needs a
 * checked sentence must call NMEAValid before NMEASplit.
 */
#include "instrument/nmea.h"

#include <cstdint>

#include "common/hex_digits.h"

namespace lumo {

std::string NMEAChecksum(std::string_view body) {
  std::uint8_t sum = 0;
  for (char c : body) sum ^= static_cast<std::uint8_t>(c);
  return {kHexDigits[sum >> 4], kHexDigits[sum & 0x0F]};
}

std::string NMEABody(std::string_view sentence) {
  // A "!" before the first "$" is part of the discarded prefix.
  std::size_t start = sentence.find('$');
  if (start == std::string_view::npos) start = sentence.find('!');
  if (start != std::string_view::npos) sentence.remove_prefix(start + 1);
  std::size_t star = sentence.rfind('*');
  if (star != std::string_view::npos) sentence = sentence.substr(0, star);
  return std::string(sentence);
}

bool NMEAValid(std::string_view sentence) {
  std::size_t star = sentence.rfind('*');
  if (star == std::string_view::npos) return false;
  // Takes at most two characters, so a trailing CR LF is ignored; a sentence cut off after "*"
  // gives a shorter text, which cannot match.
  std::string_view received = sentence.substr(star + 1, 2);
  return received == NMEAChecksum(NMEABody(sentence));
}

NMEADataArray NMEASplit(std::string_view sentence) {
  std::string body = NMEABody(sentence);
  std::string_view rest = body;
  NMEADataArray fields;
  while (true) {
    std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) {
      // The last field may be empty: "A,,B" gives "A", "" and "B", and an empty body gives one
      // empty field.
      fields.emplace_back(rest);
      return fields;
    }
    fields.emplace_back(rest.substr(0, comma));
    rest.remove_prefix(comma + 1);
  }
}

}  // namespace lumo
