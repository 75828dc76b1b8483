// The one sliced wait under every long wait, and the run's pause on top of
// it: slices of at most kWaitSliceMs, a look between two, and an end that
// says whether the time went by, a slice ended it or the look stopped it.
#include "common/sliced_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "common/run_control.h"
#include "common/timing.h"

namespace lumo {
namespace {

TEST(WaitInSlices, EndsByTheSliceTheTimeOrTheLook) {
  struct Case {
    const char* name;
    int timeout_ms;
    int over_at_slice;  // the slice that says the wait is over; 0 none
    int stop_at_look;   // the look that stops it; 0 none
    WaitEnd end;
    std::size_t slices;
  };
  const Case cases[] = {
      {"over in the third slice", 60000, 3, 0, WaitEnd::kOver, 3},
      {"stopped at the second look", 60000, 0, 2, WaitEnd::kStopped, 2},
      {"no time: one slice of 0", 0, 0, 0, WaitEnd::kTimeUp, 1},
      // The port said the time is up, however soon it said so.
      {"all the time in one slice", 50, 0, 0, WaitEnd::kTimeUp, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> slices;
    std::vector<int> waited;
    const WaitEnd end = WaitInSlices(
        c.timeout_ms,
        [&](int ms) {
          slices.push_back(ms);
          Pause(ms > 0 ? 1 : 0);
          return static_cast<int>(slices.size()) == c.over_at_slice;
        },
        [&](int waited_ms) {
          waited.push_back(waited_ms);
          return static_cast<int>(waited.size()) != c.stop_at_look;
        });
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(slices.size(), c.slices);
    ASSERT_FALSE(slices.empty());
    EXPECT_EQ(slices.front(), std::min(c.timeout_ms, kWaitSliceMs));
    for (int ms : slices) EXPECT_LE(ms, kWaitSliceMs);
    // A look after every slice that left time, with the time waited so far.
    EXPECT_EQ(waited.size(), c.end == WaitEnd::kStopped ? slices.size() : slices.size() - 1);
    for (std::size_t i = 1; i < waited.size(); ++i) EXPECT_GE(waited[i], waited[i - 1]);
  }
}

// The run's pause: the whole time in slices of at most kWaitSliceMs, a look
// for Abort before the first, between two and after the last, and false as
// soon as one finds Abort set.
TEST(WaitUnlessAborted, PausesInSlicesUntilAbort) {
  constexpr int kAny = -1;
  struct Case {
    const char* name;
    int pause_ms;
    bool aborted_before;
    int abort_at_pump;         // 0: never
    bool abort_in_last_slice;  // Abort comes while the last slice waits
    bool result;
    int slices;  // kAny: as many as the clock needs
  };
  const Case cases[] = {
      {"the whole pause", 250, false, 0, false, true, kAny},
      {"nothing to wait", 0, false, 0, false, true, 0},
      {"aborted already", 250, true, 0, false, false, 0},
      {"aborted after the first slice", 250, false, 2, false, false, 1},
      {"aborted in the last slice", 250, false, 0, true, false, kAny},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunControl control;
    if (c.aborted_before) control.RequestAbort();
    int pumps = 0;
    control.SetPump([&] {
      if (++pumps == c.abort_at_pump) control.RequestAbort();
    });
    std::vector<int> slices;
    const auto start = std::chrono::steady_clock::now();
    auto elapsed_ms = [start] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now() - start)
          .count();
    };
    control.SetWaiter([&](int ms) {
      slices.push_back(ms);
      Pause(ms);
      if (c.abort_in_last_slice && elapsed_ms() >= c.pause_ms) control.RequestAbort();
    });
    EXPECT_EQ(control.WaitUnlessAborted(c.pause_ms), c.result);
    if (c.slices != kAny) {
      EXPECT_EQ(slices.size(), static_cast<std::size_t>(c.slices));
    }
    EXPECT_EQ(static_cast<std::size_t>(pumps), slices.size() + 1);
    for (int ms : slices) EXPECT_LE(ms, kWaitSliceMs);
    // The clock counts the pause, whatever each slice took.
    if (c.result || c.abort_in_last_slice) {
      EXPECT_GE(elapsed_ms(), c.pause_ms);
    }
  }
}

}  // namespace
}  // namespace lumo
