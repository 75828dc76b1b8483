// When the reply to a request is due, learned from the exchanges before it.
//
// The instrument answers each request after a time that depends on little but
// the request (its bytes on the line, the reply's bytes, the instrument's own
// work), so the exchanges with requests of about the same size foretell the
// next one. The port sleeps until shortly before that time and then waits
// actively for a bounded stretch: a process woken from sleep, on a processor
// woken from idle, starts tens of microseconds after its input came, which at
// 921600 bit/s is several percent of a block's time on the line. A forecast
// that misses costs at most the stretch; the wait then goes on asleep, and the
// reply that does come teaches the next forecast.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>

namespace lumo {

class ReplyForecast {
 public:
  using Clock = std::chrono::steady_clock;

  // The active wait starts this long before the reply is due (covering the
  // timer's slack and a late wake-up from the sleep before it)...
  static constexpr Clock::duration kLead = std::chrono::microseconds(200);
  // ...and lasts at most this long.
  static constexpr Clock::duration kMaxSpin = std::chrono::microseconds(400);

  struct Window {
    Clock::time_point start;
    Clock::time_point end;
  };

  // The line's speed, so that the request's own bytes are counted as time on
  // the line; 0: not known (forecasts then only repeat what was seen).
  void SetSpeed(int bits_per_second);
  // A request of `bytes` was handed to the port at `end`.
  void Sent(std::size_t bytes, Clock::time_point end);
  // Input came at `at`; only the first input after a request is its reply.
  void Received(Clock::time_point at);
  // Input was thrown away: no reply is awaited until the next request.
  void Purged() { awaiting_ = false; }

  // Where to wait actively for the awaited reply; none while no reply is
  // awaited, no exchange with a request of this size was seen, or the reply
  // is due within kLead of the request.
  std::optional<Window> SpinWindow() const;

 private:
  // Requests of about the same size share what was learned: sizes differ by
  // the escaped bytes of their data, their replies hardly at all.
  static std::size_t SizeClass(std::size_t bytes) { return bytes / 32; }
  Clock::duration LineTime(std::size_t bytes) const {
    return byte_time_ * static_cast<long>(bytes);
  }

  struct Learned {
    std::size_t size_class = 0;
    Clock::duration after_request{};  // from the request's last byte on the line to the reply
    bool used = false;
  };
  static constexpr std::size_t kClasses = 8;

  std::array<Learned, kClasses> learned_{};
  std::size_t next_slot_ = 0;
  Clock::duration byte_time_{};
  bool awaiting_ = false;
  std::size_t request_bytes_ = 0;
  Clock::time_point request_end_{};
};

}  // namespace lumo
