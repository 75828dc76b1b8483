// The reply forecast on made-up times: what one exchange teaches the next
// one of about the same size, and when it foretells nothing.
#include "serial/system/reply_forecast.h"

#include <gtest/gtest.h>

#include <chrono>

namespace lumo {
namespace {

using Clock = ReplyForecast::Clock;
using std::chrono::microseconds;

const Clock::time_point t0{std::chrono::seconds(100)};

TEST(ReplyForecast, LastExchangeOfTheSameSizeForetellsTheNext) {
  ReplyForecast f;
  f.SetSpeed(921600);  // 10.85 us a byte
  const auto byte = std::chrono::nanoseconds(10'850);
  EXPECT_FALSE(f.SpinWindow());  // nothing awaited
  f.Sent(270, t0);
  EXPECT_FALSE(f.SpinWindow());  // nothing learned
  // The reply came 100 us (its own bytes and the instrument's work) after
  // the request's last byte was on the line.
  f.Received(t0 + 270 * byte + microseconds(100));
  EXPECT_FALSE(f.SpinWindow());         // the reply came: nothing awaited
  f.Received(t0 + microseconds(5000));  // later input teaches nothing

  // A request a few escaped bytes longer: its own bytes count, the reply's
  // time is the same.
  const Clock::time_point t1 = t0 + microseconds(10'000);
  f.Sent(275, t1);
  auto w = f.SpinWindow();
  ASSERT_TRUE(w);
  const Clock::time_point due = t1 + 275 * byte + microseconds(100);
  EXPECT_EQ(w->start, due - ReplyForecast::kLead);
  EXPECT_EQ(w->end, w->start + ReplyForecast::kMaxSpin);

  // A short request (a read) has a size of its own; it learns, and the long
  // one keeps what it learned.
  f.Sent(9, t1);
  EXPECT_FALSE(f.SpinWindow());
  f.Received(t1 + microseconds(3000));
  f.Sent(9, t1);
  ASSERT_TRUE(f.SpinWindow());
  EXPECT_EQ(f.SpinWindow()->start, t1 + microseconds(3000) - ReplyForecast::kLead);
  f.Sent(270, t1);
  EXPECT_EQ(f.SpinWindow()->start, t1 + 270 * byte + microseconds(100) - ReplyForecast::kLead);

  // A purge drops the awaited reply.
  f.Purged();
  EXPECT_FALSE(f.SpinWindow());
  f.Received(t1 + microseconds(1));

  // A later reply (or one seen late, on waking) moves the forecast an eighth
  // of the way; an earlier one half the way.
  f.Sent(270, t1);
  f.Received(t1 + 270 * byte + microseconds(900));
  f.Sent(270, t1);
  EXPECT_EQ(f.SpinWindow()->start, t1 + 270 * byte + microseconds(200) - ReplyForecast::kLead);
  f.Received(t1 + 270 * byte + microseconds(50));
  f.Sent(270, t1);
  EXPECT_EQ(f.SpinWindow()->start, t1 + 270 * byte + microseconds(125) - ReplyForecast::kLead);
}

TEST(ReplyForecast, UnknownSpeedRepeatsWhatWasSeenAndOldSizesMakeRoom) {
  ReplyForecast f;
  for (std::size_t bytes = 0; bytes < 9 * 32; bytes += 32) {
    f.Sent(bytes, t0);
    f.Received(t0 + microseconds(1000 + static_cast<long>(bytes)));
  }
  f.Sent(8 * 32, t0);
  ASSERT_TRUE(f.SpinWindow());
  EXPECT_EQ(f.SpinWindow()->start, t0 + microseconds(1000 + 256) - ReplyForecast::kLead);
  f.Sent(0, t0);
  EXPECT_FALSE(f.SpinWindow());  // the oldest of nine sizes made room
  f.Sent(32, t0);
  EXPECT_TRUE(f.SpinWindow());

  // A reply that comes within kLead of its request is waited for asleep.
  ReplyForecast quick;
  quick.Sent(32, t0);
  quick.Received(t0 + ReplyForecast::kLead - microseconds(1));
  quick.Sent(32, t0);
  EXPECT_FALSE(quick.SpinWindow());
}

}  // namespace
}  // namespace lumo
