// The one way a long wait is cut up: the run's pauses, the wait for a
// bootloader reply, the wait for a sentence reply and the port's wait for
// input all go in slices of at most kWaitSliceMs, and between two slices
// look at what may end them early (Abort, a port closed meanwhile) or tell
// that they still wait.
#pragma once

#include <algorithm>
#include <chrono>

namespace lumo {

// Well within the half second the operator may wait for an Abort to be
// honoured.
inline constexpr int kWaitSliceMs = 100;

// How a sliced wait ended.
enum class WaitEnd {
  kOver,     // a slice said the wait is over (what was awaited came, or failed)
  kTimeUp,   // the whole time went by
  kStopped,  // the look between two slices stopped it
};

// Waits up to `timeout_ms` from the call. `slice(ms)` waits at most `ms`
// (never more than kWaitSliceMs) and returns true when the wait is over; it
// runs at least once, with 0 when there is no time at all. After a slice
// that did not end it, with time left, `between(waited_ms)` runs and returns
// false to stop the wait. The clock counts the time, so a slice that ends
// early (bytes came that end nothing) leaves the rest to the next one; a
// slice that was given all the time left ends the wait when it ends, as the
// port says its time is up.
template <typename Slice, typename Between>
WaitEnd WaitInSlices(int timeout_ms, Slice&& slice, Between&& between) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + std::chrono::milliseconds(std::max(timeout_ms, 0));
  for (Clock::time_point now = start;;) {
    const auto left = std::max<std::chrono::milliseconds::rep>(
        std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count(), 0);
    const int ms = static_cast<int>(std::min<decltype(left)>(left, kWaitSliceMs));
    if (slice(ms)) return WaitEnd::kOver;
    if (ms == left) return WaitEnd::kTimeUp;
    now = Clock::now();
    if (now >= deadline) return WaitEnd::kTimeUp;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
    if (!between(static_cast<int>(waited))) return WaitEnd::kStopped;
  }
}

}  // namespace lumo
