// A display that keeps everything a stage wrote, for whole-log comparisons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/operator_display.h"

namespace lumo::testing {

class RecordingDisplay : public OperatorDisplay {
 public:
  using OperatorDisplay::LogLine;
  void LogLine(const std::string& text, Severity severity) override {
    log.push_back(text);
    severities.push_back(severity);
  }
  // As the progress line and the percentage show it.
  void ShowProgress(const Progress& shown) override {
    progress = shown.text;
    progress_history.push_back(progress);
    percentage = PercentageText(shown);
    percentage_history.push_back(percentage);
    done_history.push_back(shown.done);
  }
  void ClearProgress() override { ShowProgress({}); }

  std::vector<std::string> log;
  std::vector<Severity> severities;  // one per line of `log`
  std::vector<std::int64_t> done_history;
  std::string progress;
  std::string percentage;
  std::vector<std::string> progress_history;
  std::vector<std::string> percentage_history;
};

}  // namespace lumo::testing
