// The running instrument's replies: identify, write memory and reset against
// a device that answers with arbitrary lines. The first input byte sets how
// long the written data text is (0 to 1020 characters, up to five chunks).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "instrument/instrumentlink.h"
#include "support/scripted_port.h"

namespace {

bool Expected(const lumo::SentenceResult& r) {
  return r.Ok() || r == lumo::SentenceResult::PortError(lumo::kPortTimeout) ||
         r == lumo::SentenceResult::BadReply();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string text(static_cast<std::size_t>(data[0]) * 4, 'A');
  lumo::testing::ScriptedPort port(data + 1, size - 1);

  lumo::InstrumentIdentity identity;
  const lumo::SentenceResult r = lumo::IdentifyInstrument(port, identity, 1);
  FUZZ_CHECK(Expected(r));
  if (r.Ok()) {
    FUZZ_CHECK(identity.identity.size() == 13);
  } else {
    FUZZ_CHECK(identity.identity.empty() && identity.version.empty() && identity.third.empty() &&
               identity.fourth.empty());
  }

  FUZZ_CHECK(Expected(lumo::WriteInstrumentMemory(
      port, {.selector = 1, .block = 95, .start_offset = 16, .data = text}, 1)));
  FUZZ_CHECK(Expected(lumo::ResetInstrument(port, 1)));
  return 0;
}
