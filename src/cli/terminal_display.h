// How a run's log and progress reach the terminal: the log on stdout, one
// line per log line; the progress on stderr, live on a terminal and as
// "progress: " / "percent: " lines otherwise. Each run gets a display of
// its own; the run's host shows it beside the other forms (JSON lines, a
// log file).
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/operator_display.h"

namespace lumo::cli {

class PortDisplay : public OperatorDisplay {
 public:
  // A line for stderr ("lumoloader-cli: " and the port before it), the live
  // progress kept clear of it; the session writes it before the same line
  // goes to the log (a trace that stopped taking lines).
  virtual void Err(const std::string& text) = 0;
};

// The one run of a command with one port: its log lines as they are, its
// progress as one live line (or lines).
std::unique_ptr<PortDisplay> MakeTerminalDisplay();

// "Writing memory address: 000A00  48 %  [#########...........]": the live
// line of a progress.
std::string StatusText(const std::string& text, const std::optional<int>& percentage,
                       const std::string& percent);

// "/dev/ttyUSB0" as it stands in a log line's prefix: "[/dev/ttyUSB0] ".
std::string PortPrefix(const std::string& port);

// The runs of a command with several ports, at once on their own threads.
// Every line goes out whole under one lock, so no two runs' lines mix. On a
// terminal the progress is a block of one live line per port at the bottom,
// redrawn in place under the log; otherwise each change is a line of its
// own, prefixed by the port as the log lines are.
class SharedTerminal {
 public:
  explicit SharedTerminal(std::vector<std::string> ports);
  ~SharedTerminal();
  SharedTerminal(const SharedTerminal&) = delete;
  SharedTerminal& operator=(const SharedTerminal&) = delete;

  // The display of the run on ports[index].
  std::unique_ptr<PortDisplay> Display(std::size_t index);

  // One line on stdout or stderr, the live block kept below it.
  void Out(const std::string& line);
  void Err(const std::string& line);
  // The live row of ports[index] (live only).
  void SetRow(std::size_t index, const std::string& text);
  bool Live() const { return live_; }
  // Clears the live block for good (before the closing table).
  void EndBlock();

 private:
  void EraseBlock();
  void DrawBlock();

  std::vector<std::string> ports_;
  std::vector<std::string> rows_;
  bool live_;
  bool ended_ = false;
  std::size_t drawn_ = 0;  // rows of the block on the screen
  std::mutex mutex_;
};

}  // namespace lumo::cli
