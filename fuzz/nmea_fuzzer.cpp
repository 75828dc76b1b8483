// The sentence codec on arbitrary text: no crash, and the invariants the
// instrument commands rely on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "instrument/nmea.h"

namespace {

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

std::string Join(const lumo::NMEADataArray& fields) {
  std::string text;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) text += ',';
    text += fields[i];
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string checksum = lumo::NMEAChecksum(text);
  FUZZ_CHECK(checksum.size() == 2 && IsUpperHex(checksum[0]) && IsUpperHex(checksum[1]));

  const std::string body = lumo::NMEABody(text);
  FUZZ_CHECK(body.size() <= text.size());
  const lumo::NMEADataArray fields = lumo::NMEASplit(text);
  FUZZ_CHECK(!fields.empty());
  FUZZ_CHECK(Join(fields) == body);
  (void)lumo::NMEAValid(text);

  // A body built by the tool itself (no start character, no "*") always
  // comes back valid and whole, whatever stray bytes precede the "$".
  if (text.find_first_of("$!*") == std::string_view::npos) {
    const std::string sentence = "$" + std::string(text) + "*" + checksum;
    FUZZ_CHECK(lumo::NMEAValid(sentence));
    FUZZ_CHECK(lumo::NMEABody(sentence) == text);
    FUZZ_CHECK(lumo::NMEAValid("\x55\x04" + sentence + "\r"));
  }
  return 0;
}
