// Where every stage tells the operator what it does: log lines, each with its
// severity, and progress as numbers. The window binds them to its controls,
// the command-line tool to its terminal (and JSON lines), tests to a
// recording sink. How a progress reads on screen ("Writing memory address:
// 000A00", "48 %") is composed here, once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lumo {

enum class Severity {
  kInfo,    // what the run does
  kNotice,  // worth a look, changes nothing: the version check could not tell, a
            // choice that was not saved, the operator's own Abort
  kError,   // the first line of a failure and its hint lines
};

// What a progress report is about.
enum class ProgressStage {
  kSearch,  // the port being tried
  kErase,
  kProgramming,  // blocks written and read back
  kReading,      // blocks read (a copy of the instrument's memory)
  kComparing,    // blocks read back and compared with a file
  kResources,    // resource records written
  kDownload,     // the version check's download
  kWaiting,      // a wait for the instrument: its text says for what and how long
};

struct Progress {
  ProgressStage stage = ProgressStage::kSearch;
  std::string text;        // the progress line: what is being done, where
  std::int64_t done = 0;   // items done, the one under way included; 0 <= done <= total
  std::int64_t total = 0;  // 0: the stage has no measure, only its text
};

// The percentage: nothing without a measure, else the item's index times
// 100 / (total - 1), computed in double precision and truncated; a single
// item is 100. That is how the operator has always seen it: 336 rows end at
// 99.
std::optional<int> Percentage(const Progress& progress);
// Its text: "48 %", or empty without a measure.
std::string PercentageText(const Progress& progress);

class OperatorDisplay {
 public:
  virtual ~OperatorDisplay() = default;
  // Appends one line to the log; " " is the spacer line between message blocks.
  virtual void LogLine(const std::string& text, Severity severity) = 0;
  void LogLine(const std::string& text) { LogLine(text, Severity::kInfo); }
  // Replaces the progress line and the percentage.
  virtual void ShowProgress(const Progress& progress) = 0;
  // Empties both.
  virtual void ClearProgress() = 0;
};

}  // namespace lumo
