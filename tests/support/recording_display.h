// A display that keeps everything it was told, for whole-log comparisons:
// the log lines with their severities, the progress as its lines and
// percentages show it, and every event in one ordered list ("log TEXT",
// "progress TEXT", "percent TEXT", and, once it watches a run's control,
// "abort shown" and "abort hidden" as a window would show its Abort command).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/operator_display.h"
#include "common/run_control.h"

namespace lumo::testing {

class RecordingDisplay : public OperatorDisplay {
 public:
  using OperatorDisplay::LogLine;
  void LogLine(const std::string& text, Severity severity) override {
    log.push_back(text);
    severities.push_back(severity);
    events.push_back("log " + text);
    if (on_log) on_log(text);
  }
  // As the progress line and the percentage show it.
  void ShowProgress(const Progress& shown) override {
    progress = shown.text;
    progress_history.push_back(progress);
    events.push_back("progress " + progress);
    percentage = PercentageText(shown);
    percentage_history.push_back(percentage);
    events.push_back("percent " + percentage);
    done_history.push_back(shown.done);
  }
  void ClearProgress() override { ShowProgress({}); }
  // What a window does before each run.
  void ClearLog() {
    log.clear();
    severities.clear();
  }

  // The events whose text starts with one of `prefixes`, in order.
  std::vector<std::string> Events(const std::vector<std::string>& prefixes) const {
    std::vector<std::string> out;
    for (const std::string& event : events) {
      for (const std::string& prefix : prefixes) {
        if (event.rfind(prefix, 0) == 0) {
          out.push_back(event);
          break;
        }
      }
    }
    return out;
  }

  // Records the Abort offers of the runs `control` serves.
  void Watch(RunControl& control) {
    control.SetAbortOfferHook([this](bool offered) {
      abort_visible = offered;
      events.push_back(offered ? "abort shown" : "abort hidden");
    });
  }

  std::function<void(const std::string&)> on_log;
  std::vector<std::string> log;
  std::vector<Severity> severities;  // one per line of `log`
  std::vector<std::string> events;
  std::string progress;
  std::string percentage;
  std::vector<std::string> progress_history;
  std::vector<std::string> percentage_history;
  std::vector<std::int64_t> done_history;
  bool abort_visible = false;
};

// The last events of every run, when its control is watched.
inline const std::vector<std::string>& CleanUpSequence() {
  static const std::vector<std::string> events = {"progress ", "percent ", "abort hidden"};
  return events;
}

}  // namespace lumo::testing
