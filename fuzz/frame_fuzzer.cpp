// Bootloader frames off the line: ReceiveFrame and Transact over arbitrary
// bytes into a buffer of arbitrary size, and the encoder's round trip.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numeric>
#include <span>

#include "bootloader/medpic_frames.h"
#include "fuzz_check.h"
#include "support/scripted_port.h"

namespace {

using lumo::FrameResult;

bool KnownFailure(const FrameResult& r) {
  return r.Spoiled() || r == FrameResult::PortError(lumo::kPortTimeout);
}

void CheckReply(const FrameResult& r, const std::uint8_t* buffer, int last_index) {
  if (!r.Ok()) {
    FUZZ_CHECK(KnownFailure(r));
    return;
  }
  FUZZ_CHECK(r.port_error == 0 && r.bytes >= 0 && r.bytes <= last_index + 1);
  unsigned sum = std::accumulate(buffer, buffer + r.bytes, 0u);
  FUZZ_CHECK((sum & 0xFF) == 0);
}

// Whatever payload is encoded comes back whole, with its checksum.
void RoundTrip(const std::uint8_t* data, std::size_t size) {
  std::size_t length = std::min<std::size_t>(size, lumo::kMaxFramePayload);
  std::uint8_t encoded[lumo::kMaxEncodedFrame];
  std::size_t n = lumo::EncodeFrame(data, length, encoded);
  FUZZ_CHECK(n <= lumo::kMaxEncodedFrame);
  std::uint8_t decoded[lumo::kMaxFramePayload + 1];
  lumo::FrameDecoder decoder(decoded, lumo::kMaxFramePayload);
  bool ended = false;
  for (std::size_t i = 0; i < n; ++i) {
    ended = decoder.Feed(encoded[i]);
    FUZZ_CHECK(ended == (i + 1 == n));
  }
  FUZZ_CHECK(decoder.Result() == FrameResult::Bytes(static_cast<int>(length + 1)));
  FUZZ_CHECK(std::equal(data, data + length, decoded));
  FUZZ_CHECK(decoded[length] == lumo::FrameChecksum(data, length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // First byte: the buffer's size (1..256, or 262 for a memory command);
  // second byte: how many attempts Transact may make.
  const int last_index = data[0] == 0xFF ? 261 : data[0];
  const int retries = data[1] % 6;
  data += 2;
  size -= 2;

  // Exactly as large as promised, so any store past it is caught.
  auto buffer = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(last_index) + 1);
  const std::span<std::uint8_t> frame(buffer.get(), static_cast<std::size_t>(last_index) + 1);
  {
    lumo::testing::ScriptedPort port(data, size);
    const FrameResult r = lumo::ReceiveFrame(port, frame, 1);
    CheckReply(r, buffer.get(), last_index);
  }
  {
    lumo::testing::ScriptedPort port(data, size);
    std::fill_n(buffer.get(), last_index + 1, 0x08);
    int length = std::min(last_index + 1, 5);
    const FrameResult r =
        lumo::Transact(port, frame, length, {.retries = retries, .timeout_ms = 1});
    CheckReply(r, buffer.get(), last_index);
  }
  RoundTrip(data, size);
  return 0;
}
