// --log-dir DIR: each run's log in a file of its own, written as the run
// goes, in the form of the window's "Save log" (files/log_file.h); with
// --json the run's JSON lines too, in a .jsonl file beside it. The names
// come from the port and the date and time the run started:
//
//   DIR/_dev_ttyUSB0_2026-12-15_21-15-30.txt    (and .jsonl)
//
// A second run of the same port within the same second gets "-2" added, and
// so on: a log file is always new, never an older run's.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "common/operator_display.h"
#include "files/append_file.h"

namespace lumo::cli {

// `name` with '/', '\' and ':' made '_', so a port's name can be part of a
// file name ("/dev/ttyUSB0" gives "_dev_ttyUSB0", "COM5" stays "COM5").
std::string SafeFileName(std::string_view name);

// "PORT_YYYY-MM-DD_HH-MM-SS", the port made safe.
std::string LogFileStem(std::string_view port, const std::tm& when);

// The log files of one run. As an OperatorDisplay it writes every log line
// to the .txt file and passes the progress over.
class RunLogFiles : public OperatorDisplay {
 public:
  // `tell` gets the line that says a file stopped taking lines (once a file).
  explicit RunLogFiles(std::function<void(const std::string&)> tell) : tell_(std::move(tell)) {}

  // Makes the files in `dir` for `port` at `when` (before any port opens).
  // Returns "" or why they cannot be made, for the operator: "cannot write
  // the log into DIR: ...".
  std::string Create(const std::string& dir, std::string_view port, const std::tm& when, bool json);
  const std::string& LogPath() const { return log_path_; }
  const std::string& JsonPath() const { return json_path_; }  // empty without --json
  // Closes and removes the files: the command stopped before the run.
  void Discard();

  void LogLine(const std::string& text, Severity severity) override;
  using OperatorDisplay::LogLine;
  void ShowProgress(const Progress&) override {}
  void ClearProgress() override {}
  // One JSON line, its "\n" included, into the .jsonl file.
  void JsonLine(std::string_view line);

 private:
  void Write(AppendFile& file, const std::string& path, std::string_view text);

  std::function<void(const std::string&)> tell_;
  AppendFile log_;
  AppendFile json_;
  std::string log_path_;
  std::string json_path_;
};

// The local time now, for the file names.
std::tm LocalTimeNow();

}  // namespace lumo::cli
