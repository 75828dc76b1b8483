/*
 * Shows log lines on stdout and progress on stderr, for one run or for several at once. Terminal
 * serves a single run and keeps one status line; PortLines serves one run of several and sends its
 * prefixed text to a SharedTerminal, which keeps a block of one row per port under a mutex. On a
 * live terminal the status is erased before other text is written, so that the two do not mix.
 * Without one, changes in progress go out as plain lines.
 */
#include "cli/terminal_display.h"

#include <algorithm>
#include <iostream>
#include <utility>

#include "cli/console.h"

namespace lumo::cli {
namespace {

// The file-name line carries a CR LF of its own: one log line, two rows.
std::string Rows(const std::string& text) {
  std::string rows;
  rows.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops a CR only when an LF follows: "a\r\nb" becomes "a\nb", while a lone CR is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    rows.push_back(text[i]);
  }
  return rows;
}

// The run of a command with one port.
class Terminal : public PortDisplay {
 public:
  Terminal() : live_(ErrorStreamIsLive()) {}
  ~Terminal() override { EraseStatus(); }

  using PortDisplay::LogLine;
  void LogLine(const std::string& text, Severity) override {
    // Log text and status can share one screen though they use two streams: the status goes first,
    // the log line takes its place, and the status is drawn again below it.
    EraseStatus();
    std::cout << Rows(text) << '\n' << std::flush;
    DrawStatus();
  }
  void ShowProgress(const Progress& progress) override {
    // Set before the two calls below, because DrawStatus reads it when either of them finds a
    // change.
    percentage_ = Percentage(progress);
    Change(progress_, progress.text, "progress");
    Change(percent_, PercentageText(progress), "percent");
  }
  void ClearProgress() override { ShowProgress({}); }

  void Err(const std::string& text) override {
    // The status is not drawn again here; it returns with the next log line or change in progress.
    EraseStatus();
    std::cerr << "lumoloader-cli: " << text << '\n' << std::flush;
  }

 private:
  void Change(std::string& value, const std::string& text, const char* name) {
    // Repeated values write nothing, which keeps redirected output to one line per change.
    if (value == text) return;
    value = text;
    if (live_) {
      DrawStatus();
    } else {
      // Whole, so the line is one write: it goes out between a reply and
      // the next request.
      std::string line = name;
      line.append(": ").append(text).push_back('\n');
      std::cerr << line << std::flush;
    }
  }

  // Cut to the terminal's width so that \r always returns to its start.
  void DrawStatus() {
    if (!live_) return;
    std::string line = StatusText(progress_, percentage_, percent_);
    const std::size_t columns = ErrorStreamColumns();
    if (line.size() > columns - 1) line.resize(columns - 1);
    // An empty status still writes the erase text, clearing the old one, and leaves nothing for
    // EraseStatus to do.
    shown_ = !line.empty();
    line.insert(0, EraseLineText(columns));
    std::cerr << line << std::flush;
  }
  void EraseStatus() {
    if (!live_ || !shown_) return;
    std::cerr << EraseLineText(ErrorStreamColumns()) << std::flush;
    shown_ = false;
  }

  bool live_;
  bool shown_ = false;
  std::string progress_;
  std::string percent_;
  std::optional<int> percentage_;
};

// One run of several: its lines prefixed by its port, through the shared
// terminal.
class PortLines : public PortDisplay {
 public:
  PortLines(SharedTerminal& terminal, std::size_t index, std::string prefix)
      : terminal_(terminal), index_(index), prefix_(std::move(prefix)) {}

  using PortDisplay::LogLine;
  void LogLine(const std::string& text, Severity) override {
    // Each row of a line that holds a line break carries the prefix too.
    std::string rows = Rows(text);
    std::string line = prefix_;
    // With the prefix "[COM5] ", the rows "a\nb" become "[COM5] a\n[COM5] b"; Out adds the last
    // line break.
    for (char c : rows) {
      line.push_back(c);
      if (c == '\n') line += prefix_;
    }
    terminal_.Out(line);
  }
  void ShowProgress(const Progress& progress) override {
    const std::string percent = PercentageText(progress);
    // Repeats are filtered by SetRow here, so progress_ and percent_ serve the plain lines below
    // only.
    if (terminal_.Live()) {
      terminal_.SetRow(index_, prefix_ + StatusText(progress.text, Percentage(progress), percent));
      return;
    }
    if (progress.text != progress_) terminal_.Err(prefix_ + "progress: " + progress.text);
    if (percent != percent_) terminal_.Err(prefix_ + "percent: " + percent);
    progress_ = progress.text;
    percent_ = percent;
  }
  void ClearProgress() override { ShowProgress({}); }

  void Err(const std::string& text) override { terminal_.Err("lumoloader-cli: " + prefix_ + text); }

 private:
  SharedTerminal& terminal_;
  std::size_t index_;
  std::string prefix_;
  std::string progress_;
  std::string percent_;
};

}  // namespace

std::unique_ptr<PortDisplay> MakeTerminalDisplay() { return std::make_unique<Terminal>(); }

std::string StatusText(const std::string& text, const std::optional<int>& percentage,
                       const std::string& percent) {
  std::string line = text;
  if (percentage) {
    // Keeps both repeat counts below from going negative, which std::string would take as a huge
    // size. A value of 37 gives 37 * 20 / 100 = 7 marks and 13 dots; `percent` is printed as it
    // came.
    const int value = std::clamp(*percentage, 0, 100);
    constexpr int kBar = 20;
    const int filled = value * kBar / 100;
    line += (line.empty() ? "" : "  ") + percent + "  [" + std::string(filled, '#') +
            std::string(kBar - filled, '.') + "]";
  }
  return line;
}

std::string PortPrefix(const std::string& port) { return "[" + port + "] "; }

// Live needs a terminal on stderr and also an erase text for this many rows; if that text is
// empty, the displays fall back to plain lines. Each row starts as its bare prefix, so the block
// has its full height from the first draw.
SharedTerminal::SharedTerminal(std::vector<std::string> ports)
    : ports_(std::move(ports)),
      rows_(ports_.size()),
      live_(ErrorStreamIsLive() && !EraseRowsText(ports_.size()).empty()) {
  for (std::size_t i = 0; i < ports_.size(); ++i) rows_[i] = PortPrefix(ports_[i]);
}

SharedTerminal::~SharedTerminal() { EndBlock(); }

// The display keeps a reference to this object and must not be used after it is gone. `index` must
// be below the number of ports.
std::unique_ptr<PortDisplay> SharedTerminal::Display(std::size_t index) {
  return std::make_unique<PortLines>(*this, index, PortPrefix(ports_[index]));
}

void SharedTerminal::Out(const std::string& line) {
  // Held across erase, write and redraw, so that a line from another run's thread cannot land
  // inside the block.
  std::lock_guard lock(mutex_);
  EraseBlock();
  std::cout << line + '\n' << std::flush;
  DrawBlock();
}

void SharedTerminal::Err(const std::string& line) {
  std::lock_guard lock(mutex_);
  EraseBlock();
  std::cerr << line + '\n' << std::flush;
  DrawBlock();
}

void SharedTerminal::SetRow(std::size_t index, const std::string& text) {
  std::lock_guard lock(mutex_);
  if (rows_[index] == text) return;
  rows_[index] = text;
  EraseBlock();
  DrawBlock();
}

void SharedTerminal::EndBlock() {
  std::lock_guard lock(mutex_);
  EraseBlock();
  // From now on DrawBlock does nothing, while Out and Err still print, so closing text such as a
  // table is not followed by a new block.
  ended_ = true;
}

void SharedTerminal::EraseBlock() {
  // The caller holds mutex_. drawn_ counts the rows now on the screen; setting it to 0 afterwards
  // keeps a second call from erasing lines above the block.
  if (!live_ || drawn_ == 0) return;
  std::cerr << EraseRowsText(drawn_) << std::flush;
  drawn_ = 0;
}

// Each row cut to the terminal's width, so that no row wraps and the block
// is as many lines as ports.
void SharedTerminal::DrawBlock() {
  if (!live_ || ended_) return;
  const std::size_t columns = ErrorStreamColumns();
  std::string block;
  for (const std::string& row : rows_) {
    block += row.substr(0, columns - 1);
    block += '\n';
  }
  std::cerr << block << std::flush;
  drawn_ = rows_.size();
}

}  // namespace lumo::cli
