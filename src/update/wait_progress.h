// Life in a wait: while one of these lives, the progress line says what the
// run waits for and the seconds waited of the most it will wait ("Waiting
// for the instrument on /dev/ttyUSB0: 3 s of 7"), or the seconds left of a
// fixed pause ("... : 2 s left"). It shows from the first whole second on,
// so the waits that end at once change nothing on the screen, and is
// brought up to date at every pump of the wait.
#pragma once

#include <chrono>
#include <string>

#include "common/operator_display.h"
#include "common/run_control.h"

namespace lumo {

class WaitProgress {
 public:
  enum class Count { kUp, kDown };
  WaitProgress(OperatorDisplay& display, RunControl& control, std::string what, int most_ms,
               Count count = Count::kUp);
  ~WaitProgress();
  WaitProgress(const WaitProgress&) = delete;
  WaitProgress& operator=(const WaitProgress&) = delete;

 private:
  void Tick();

  OperatorDisplay& display_;
  RunControl& control_;
  std::string what_;
  int most_s_;
  Count count_;
  std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
  long long shown_ = -1;  // the seconds on the line; -1: nothing shown yet
};

}  // namespace lumo
