// A display that keeps everything a stage wrote, for whole-log comparisons.
#pragma once

#include <string>
#include <vector>

#include "common/operator_display.h"

namespace lumo::testing {

class RecordingDisplay : public OperatorDisplay {
 public:
  void LogLine(const std::string& text) override { log.push_back(text); }
  void SetProgressLine(const std::string& text) override {
    progress = text;
    progress_history.push_back(text);
  }
  void SetPercentage(const std::string& text) override {
    percentage = text;
    percentage_history.push_back(text);
  }

  std::vector<std::string> log;
  std::string progress;
  std::string percentage;
  std::vector<std::string> progress_history;
  std::vector<std::string> percentage_history;
};

}  // namespace lumo::testing
