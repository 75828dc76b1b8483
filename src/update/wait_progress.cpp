/*
 * Keeps a running count of seconds on the progress line by hooking the run control's tick for the
 * lifetime of one object.
 */
#include "update/wait_progress.h"

#include "update/show_error.h"

namespace lumo {

// The limit is rounded up to whole seconds: 6500 ms counts as 7.
WaitProgress::WaitProgress(OperatorDisplay& display, RunControl& control, std::string what,
                           int most_ms, Count count)
    : display_(display),
      control_(control),
      what_(std::move(what)),
      most_s_((most_ms + 999) / 1000),
      count_(count) {
  control_.SetTick([this] { Tick(); });
}

WaitProgress::~WaitProgress() {
  // The tick holds a bare `this`, so it must be gone before the object is.
  control_.SetTick(nullptr);
  if (shown_ >= 0) display_.ClearProgress();
}

void WaitProgress::Tick() {
  const long long waited =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began_)
          .count();
  // Pumps within the same second leave the line alone.
  if (waited < 1 || waited == shown_) return;
  shown_ = waited;
  const std::string text = count_ == Count::kDown
                               ? LeftText(what_, waited < most_s_ ? most_s_ - waited : 0)
                               : WaitedText(what_, waited, most_s_);
  display_.ShowProgress({ProgressStage::kWaiting, text, 0, 0});
}

}  // namespace lumo
