// The window's display as the run's thread sees it: every line and progress
// is queued onto the thread of `context` (the GUI thread) and shown there, in
// the order it was told. Nothing of the window is touched on the run's
// thread. A call queued for a window that is being destroyed is dropped with
// it.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <string>
#include <utility>

#include "common/operator_display.h"

namespace lumo::app {

// Runs `action` on `context`'s thread, after what was queued there before.
template <typename Action>
void OnThreadOf(QObject* context, Action action) {
  QMetaObject::invokeMethod(context, std::move(action), Qt::QueuedConnection);
}

class QueuedDisplay : public OperatorDisplay {
 public:
  QueuedDisplay(QObject* context, OperatorDisplay& display)
      : context_(context), display_(display) {}

  using OperatorDisplay::LogLine;
  void LogLine(const std::string& text, Severity severity) override {
    OnThreadOf(context_, [&display = display_, text, severity] { display.LogLine(text, severity); });
  }
  void ShowProgress(const Progress& progress) override {
    OnThreadOf(context_, [&display = display_, progress] { display.ShowProgress(progress); });
  }
  void ClearProgress() override {
    OnThreadOf(context_, [&display = display_] { display.ClearProgress(); });
  }

 private:
  QObject* context_;
  OperatorDisplay& display_;
};

}  // namespace lumo::app
