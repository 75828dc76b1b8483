#include "serial/system/reply_forecast.h"

namespace lumo {

void ReplyForecast::SetSpeed(int bits_per_second) {
  // 10 bits a byte: start, 8 data, stop.
  byte_time_ = bits_per_second > 0
                   ? std::chrono::duration_cast<Clock::duration>(
                         std::chrono::nanoseconds(10'000'000'000LL / bits_per_second))
                   : Clock::duration{};
}

void ReplyForecast::Sent(std::size_t bytes, Clock::time_point end) {
  awaiting_ = true;
  request_bytes_ = bytes;
  request_end_ = end;
}

void ReplyForecast::Received(Clock::time_point at) {
  if (!awaiting_) return;
  awaiting_ = false;
  const std::size_t size_class = SizeClass(request_bytes_);
  const Clock::duration after = at - request_end_ - LineTime(request_bytes_);
  for (auto& l : learned_) {
    if (l.used && l.size_class == size_class) {
      // A reply seen on waking is seen late by the wake-up, one seen while
      // waiting actively at once, and the instrument's own delays vary: the
      // forecast moves half the way to an earlier time and an eighth of the
      // way to a later one, so it stays near the early replies without
      // following the earliest of all.
      const Clock::duration change = after - l.after_request;
      l.after_request += change < Clock::duration::zero() ? change / 2 : change / 8;
      return;
    }
  }
  learned_[next_slot_] = {size_class, after, true};
  next_slot_ = (next_slot_ + 1) % kClasses;
}

std::optional<ReplyForecast::Window> ReplyForecast::SpinWindow() const {
  if (!awaiting_) return std::nullopt;
  const std::size_t size_class = SizeClass(request_bytes_);
  for (const auto& l : learned_) {
    if (l.used && l.size_class == size_class) {
      const Clock::time_point due = request_end_ + LineTime(request_bytes_) + l.after_request;
      // A reply that quick is best waited for asleep: the instrument, the
      // worker that hands the bytes over and the port's process then take
      // turns on one processor, which an active wait on another prevents.
      if (due - request_end_ < kLead) return std::nullopt;
      return Window{due - kLead, due - kLead + kMaxSpin};
    }
  }
  return std::nullopt;
}

}  // namespace lumo
