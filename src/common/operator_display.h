// Where every stage tells the operator what it does: the log, the progress
// line and the percentage. The window binds them to its controls, the
// command-line tool to its terminal, tests to a recording sink.
#pragma once

#include <string>

namespace lumo {

class OperatorDisplay {
 public:
  virtual ~OperatorDisplay() = default;
  // Appends one line to the log; " " is the spacer line between message blocks.
  virtual void LogLine(const std::string& text) = 0;
  // Replace the whole text; the empty text clears.
  virtual void SetProgressLine(const std::string& text) = 0;
  virtual void SetPercentage(const std::string& text) = 0;
};

}  // namespace lumo
