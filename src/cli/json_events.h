// --json: a run's events as JSON lines, schema 2 (docs/lumoloader-cli.schema.json,
// docs/user-guide.md, "JSON lines"):
//
//   {"event":"start","schema":2,"tool":"lumoloader-cli","version":"...","file":"..."}
//   {"event":"log","text":"...","severity":"info"}
//   {"event":"progress","stage":"programming","done":3,"total":40,"text":"..."}
//   {"event":"result","exit":0,"outcome":"completed","state":"completed","seconds":6.812}
//
// Each line goes whole to the sink in one call, so runs on several threads
// can share stdout through a sink that holds a lock. A run given its port
// puts "port" into every object it writes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cli/json_lines.h"
#include "common/operator_display.h"
#include "update/show_error.h"

namespace lumo::cli {

inline constexpr int kJsonSchema = 2;

// Takes one whole line, its "\n" included.
using LineSink = std::function<void(std::string_view line)>;

// The names the lines give.
const char* SeverityName(Severity severity);  // info, notice, error
const char* StageName(ProgressStage stage);   // search, erase, programming...
const char* OutcomeName(int exit_status);     // completed, failed, usage, aborted
// Where a run left the instrument: completed, untouched, unchanged,
// programming, firmware-written, resources-partly-written, reset-unconfirmed.
const char* StateName(bool completed, StoppedAt stopped_at);

class JsonEvents : public OperatorDisplay {
 public:
  explicit JsonEvents(LineSink sink, std::optional<std::string> port = std::nullopt)
      : sink_(std::move(sink)), port_(std::move(port)) {}

  // The first line: what runs, on which file (the firmware file, or the
  // file a copy goes to).
  void Start(std::string_view version, const std::string& file);
  // One line per log line, its text as the run gave it (the file-name
  // line's CR LF included).
  void LogLine(const std::string& text, Severity severity) override;
  using OperatorDisplay::LogLine;
  // A line whenever the stage, the numbers or the text move.
  void ShowProgress(const Progress& progress) override;
  // Nothing: an emptied progress line carries no news.
  void ClearProgress() override {}
  // The last line: `exit_status` as the process (or this port's run) ends;
  // a port's run also tells where it left the instrument (StateName).
  void Result(int exit_status, double seconds, const char* state = nullptr);

 private:
  JsonObject Event(const char* name) const;
  void Put(const JsonObject& object) { sink_(object.Line()); }

  LineSink sink_;
  std::optional<std::string> port_;
  std::optional<Progress> last_progress_;
};

// The one line a usage error writes with --json: nothing ran.
std::string UsageResultLine(const std::string& text);

}  // namespace lumo::cli
