/*
 * Checks a requested speed before a run uses it, against a limit worked out from the longest
 * exchange.
 */
#include "update/run_request.h"

#include "bootloader/bootloader_protocol.h"
#include "bootloader/medpic_frames.h"

namespace lumo {

RequestRefusal Refusal(const RunRequest& request) {
  // Must come first, as the next line dereferences the optional.
  if (!request.speed) return RequestRefusal::kSpeedNotANumber;
  if (*request.speed < LowestUsableSpeed()) return RequestRefusal::kSpeedTooSlow;
  return RequestRefusal::kNone;
}

int LowestUsableSpeed() {
  constexpr long long kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
  constexpr long long kBits = 2 * static_cast<long long>(kMaxEncodedFrame) * kBitsPerByte;
  const long long timeout_ms = kFrameByteTimeoutMs;
  // Rounds up, since rounding down would give a speed just too slow: 1001 over 100 becomes 11, not
  // 10.
  return static_cast<int>((kBits * 1000 + timeout_ms - 1) / timeout_ms);
}

}  // namespace lumo
