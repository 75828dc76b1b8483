// What the long loops need from their host: a pump they call as they go
// (lumoloader-cli raises its Ctrl+C as Abort there; the window's run, on a
// thread of its own, needs none), the operator's abort request, a flag any
// thread may set, and word of when a stage offers the abort. Loops look for
// Abort (LookForAbort: the pump, then the flag) once per item, and a wait for
// a reply does the same between two of its slices (common/sliced_wait.h), so
// an abort lands between two exchanges or ends a wait, never cuts a
// request. Wait() is a plain pause of the run's thread. The run's pauses go
// through WaitUnlessAborted(), which looks for Abort between slices.
#pragma once

#include <atomic>
#include <functional>
#include <utility>

#include "common/sliced_wait.h"
#include "common/timing.h"

namespace lumo {

class RunControl {
 public:
  RunControl() = default;
  explicit RunControl(std::function<void()> pump) : pump_(std::move(pump)) {}

  void SetPump(std::function<void()> pump) { pump_ = std::move(pump); }
  void PumpEvents() {
    if (pump_) pump_();
    if (tick_) tick_();
  }
  // The run's own hook, called after the pump while it is set: a wait shows
  // its time on the progress line through it (update/wait_progress.h).
  void SetTick(std::function<void()> tick) { tick_ = std::move(tick); }

  // A blocking pause of `milliseconds`; without a waiter the thread sleeps.
  void SetWaiter(std::function<void(int milliseconds)> waiter) { waiter_ = std::move(waiter); }
  void Wait(int milliseconds) {
    if (waiter_) {
      waiter_(milliseconds);
    } else {
      Pause(milliseconds);
    }
  }

  // A pause of `milliseconds` in slices, with a look for Abort before the
  // first, between two and after the last; false as soon as Abort is set (at
  // once when it already was), true when the whole pause went by.
  bool WaitUnlessAborted(int milliseconds) {
    if (LookForAbort()) return false;
    if (milliseconds <= 0) return true;
    const WaitEnd end = WaitInSlices(
        milliseconds,
        [this](int slice) {
          Wait(slice);
          return false;
        },
        [this](int) { return !LookForAbort(); });
    return end == WaitEnd::kTimeUp && !LookForAbort();
  }

  // Runs the pump, then tells whether Abort is set: what a loop does before
  // each item, and a wait between two slices.
  bool LookForAbort() {
    PumpEvents();
    return Aborted();
  }

  // Safe to call from a signal handler (the command-line tool's Ctrl+C).
  void RequestAbort() { abort_.store(true, std::memory_order_relaxed); }
  void ClearAbort() { abort_.store(false, std::memory_order_relaxed); }
  bool Aborted() const { return abort_.load(std::memory_order_relaxed); }

  // The stages that stop on an abort request say so as they start, and again
  // when that ends; the window shows its "Abort" command meanwhile.
  void SetAbortOfferHook(std::function<void(bool offered)> hook) {
    abort_offer_hook_ = std::move(hook);
  }
  void OfferAbort(bool offered) {
    if (abort_offer_hook_) abort_offer_hook_(offered);
  }

 private:
  std::function<void()> pump_;
  std::function<void()> tick_;
  std::function<void(int)> waiter_;
  std::function<void(bool)> abort_offer_hook_;
  std::atomic<bool> abort_{false};
  static_assert(std::atomic<bool>::is_always_lock_free);
};

}  // namespace lumo
