// Saving the log pane to a text file, in the form files/log_file.h gives:
// every line followed by CR LF.
#pragma once

#include <string>
#include <vector>

namespace lumo::app {

struct SaveLogFailure {
  std::string kind;     // what kind of failure, e.g. "FileCreateError"
  std::string message;  // the system's own words
};

// Replaces the file at `path`. A failure leaves an existing file as it was.
// Returns true on success; otherwise fills *failure.
bool SaveLogLines(const std::vector<std::string>& lines, const std::string& path,
                  SaveLogFailure* failure);

// The name the log is saved under: `path` with ".txt" added when the file
// name has no extension.
std::string WithDefaultExtension(const std::string& path, const std::string& extension);

// The message box text for a failed save of the log to `path`: the file and
// the system's reason.
std::string SaveLogFailureText(const SaveLogFailure& failure, const std::string& path);

}  // namespace lumo::app
