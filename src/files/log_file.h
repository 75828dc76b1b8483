// The log as a text file, in the one form the window's "Save log" and
// lumoloader-cli --log-dir both write: every row followed by CR LF, a log
// line that holds a CR, an LF or a CR LF of its own (the file-name line)
// being as many rows.
//
// LogFile writes a run's log as it goes: each line goes straight to the
// system, so a crash leaves the log up to its last line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// The rows one log line shows as: split at CR LF, CR and LF.
std::vector<std::string> LogRows(std::string_view line);
// The file's text for these rows.
std::string LogFileText(const std::vector<std::string>& rows);

class LogFile {
 public:
  LogFile() = default;
  ~LogFile() { Close(); }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Makes the file at `path`, which must not exist yet. Returns "" or the
  // reason in the system's words ("File exists", "Permission denied").
  std::string Create(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  // Writes all of `text` after what the file holds. Returns "" or the reason.
  std::string Write(std::string_view text);
  void Close();

 private:
  int fd_ = -1;
};

}  // namespace lumo
