// FILE, --verify FILE, --read OUT.hex: the window's update run (or its
// comparison or read of the instrument's memory) from a terminal. The log goes to stdout line
// by line; the progress row goes to stderr, as one live line on a terminal
// and as "progress: " / "percent: " lines otherwise. With --json, stdout
// carries the run's JSON lines instead (cli/json_events.h) and stderr no
// progress; --log-dir keeps the log (and those lines) in files as it goes.
//
// Ctrl+C asks the run to stop, as the window's Abort does: every wait of
// the run watches for it; a second Ctrl+C ends the process at once (the
// port, and its lock, close with the process).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/json_events.h"
#include "cli/json_output.h"
#include "cli/log_dir.h"
#include "cli/run_host.h"
#include "common/run_control.h"
#include "common/timing.h"
#include "files/trace_file.h"
#include "serial/candidate_ports.h"
#include "serial/port_choices.h"
#include "serial/settings_file.h"
#include "serial/system/system_serial_port.h"
#include "storage/replace_file.h"
#include "storage/same_file.h"
#include "update/run_summary.h"
#include "update/update_run.h"
#include "update/wire_trace.h"

namespace lumo::cli {
namespace {

// The run's log and progress on the terminal.
class Terminal : public OperatorDisplay {
 public:
  Terminal() : live_(ErrorStreamIsLive()) {}
  ~Terminal() override { EraseStatus(); }

  using OperatorDisplay::LogLine;
  void LogLine(const std::string& text, Severity) override {
    EraseStatus();
    // The file-name line carries a CR LF of its own: one log line, two rows.
    std::string rows = text;
    for (std::size_t at = 0; (at = rows.find("\r\n", at)) != std::string::npos;) {
      rows.replace(at, 2, "\n");
    }
    std::cout << rows << '\n' << std::flush;
    DrawStatus();
  }
  void ShowProgress(const Progress& progress) override {
    summary_.Note(progress);
    percentage_ = Percentage(progress);
    Change(progress_, progress.text, "progress");
    Change(percent_, PercentageText(progress), "percent");
  }
  void ClearProgress() override { ShowProgress({}); }

  // A line for stderr (the log gets it too, from the caller).
  void Warn(const std::string& text) {
    EraseStatus();
    std::cerr << "lumoloader-cli: " << text << '\n' << std::flush;
  }

  // What the update wrote and how long it took, as the window's progress
  // line shows it at the end, after a blank line below the log.
  RunSummary& Summary() { return summary_; }
  void PrintSummary() {
    EraseStatus();
    std::cout << "\nSummary: " << summary_.Text() << '\n' << std::flush;
  }

 private:
  void Change(std::string& value, const std::string& text, const char* name) {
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

  // "Writing memory address: 000A00  48 %  [#########...........]", cut to
  // the terminal's width so that \r always returns to its start.
  void DrawStatus() {
    if (!live_) return;
    std::string line = progress_;
    if (percentage_) {
      const int value = std::clamp(*percentage_, 0, 100);
      constexpr int kBar = 20;
      int filled = value * kBar / 100;
      line += (line.empty() ? "" : "  ") + percent_ + "  [" + std::string(filled, '#') +
              std::string(kBar - filled, '.') + "]";
    }
    const std::size_t columns = ErrorStreamColumns();
    if (line.size() > columns - 1) line.resize(columns - 1);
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
  RunSummary summary_;
};

// A file the command writes (the copy, the backup, the trace) must be none of
// the others, and above all not the firmware file it reads: the trace is
// emptied before the firmware file is read, and a copy replaces what was
// there. The operator's line, or nothing when every file is one of its own.
std::optional<std::string> SharedFileProblem(const UpdateOptions& options) {
  struct Named {
    const char* what;
    std::string path;
    bool written;
  };
  std::vector<Named> files;
  if (options.mode == UpdateOptions::Mode::kRead) {
    files.push_back({"--read", options.file, true});
  } else {
    files.push_back({"the firmware file", options.file, false});
  }
  if (options.backup) files.push_back({"--backup", *options.backup, true});
  if (options.trace) files.push_back({"--trace", *options.trace, true});
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (std::size_t j = i + 1; j < files.size(); ++j) {
      if ((files[i].written || files[j].written) && SameFile(files[i].path, files[j].path)) {
        return std::string(files[i].what) + " and " + files[j].what + " name the same file, " +
               files[j].path + "; nothing was done";
      }
    }
  }
  return std::nullopt;
}

}  // namespace

int RunUpdate(const UpdateOptions& options) {
  const bool json = options.json;
  if (options.baud && !ParseSpeed(*options.baud)) {
    return UsageError("--baud needs the speed in bit/s as a positive decimal number, not \"" +
                          *options.baud + "\"",
                      json);
  }
  if (options.baud && *ParseSpeed(*options.baud) < LowestUsableSpeed()) {
    return UsageError("--baud " + *options.baud +
                          " is too slow: the instrument's replies cannot arrive in time; the "
                          "lowest usable speed is " +
                          std::to_string(LowestUsableSpeed()) + " bit/s",
                      json);
  }
  if (options.mode == UpdateOptions::Mode::kRead && options.file.empty()) {
    return UsageError("--read needs the name of the file to write", json);
  }
  if (options.port && options.port->empty()) {
    return UsageError(std::string("--port needs \"") + kAutosearch + "\" or a port name", json);
  }
  if (const std::optional<std::string> problem = SharedFileProblem(options)) {
    return UsageError(*problem, json);
  }

  // The window's saved choices, read and never written; --port and --baud
  // go to the run on top of them. A port named on the command line is used
  // as it stands, even when the platform does not list it (a
  // pseudo-terminal, say).
  IniSettingsFile saved(DefaultSettingsPath());
  PortChoices choices(saved, ListCandidatePorts);
  choices.Load();
  if (const std::string problem = saved.TakeReadProblem(); !problem.empty()) {
    std::cerr << "lumoloader-cli: " << problem << '\n';
  }
  // The window's saved port is not there (and --port names none): said as
  // the window says it.
  if (!options.port && !choices.AbsentPort().empty()) {
    std::cerr << "lumoloader-cli: " << AbsentPortLine(choices.AbsentPort()) << '\n';
  }
  RunOptions run_options{.port = options.port, .speed = options.baud};

  RunControl control;
  InterruptGuard interrupt_guard;
  // The copy's temporary file is made now, before any file is read or any
  // port opened: a copy that cannot be written stops the command at once,
  // not after the whole read. From here a first Ctrl+C ends the run and
  // `copy` removes its temporary file; the second one ends the process at
  // once and removes it on its way out.
  std::optional<ReplacementFile> copy;
  if (options.mode == UpdateOptions::Mode::kRead || options.backup) {
    const bool read = options.mode == UpdateOptions::Mode::kRead;
    copy.emplace(read ? options.file : *options.backup);
    if (!copy->Problem().empty()) {
      return UsageError(std::string("cannot write ") + (read ? "the copy " : "the backup ") +
                            copy->Path() + ": " + copy->Problem() + "; nothing was done",
                        json);
    }
  }
  // The log files are made before any port opens, named after the port
  // asked for ("Autosearch" when the run searches).
  std::optional<RunLogFiles> log_files;
  if (options.log_dir) {
    log_files.emplace([](const std::string& line) {
      std::cerr << "lumoloader-cli: " << line << '\n' << std::flush;
    });
    const std::string problem = log_files->Create(
        *options.log_dir, options.port.value_or(choices.ComPort()), LocalTimeNow(), json);
    if (!problem.empty()) return UsageError(problem + "; nothing was done", json);
  }
  if (copy) RemoveAtOnceStop(copy->TemporaryPath());
  // Ctrl+C is noted by the handler and raised as Abort at every pump, so a
  // stage that clears the flag when it starts still sees it.
  control.SetPump([&control] {
    if (Interrupts() > 0) control.RequestAbort();
  });

  TraceFile trace_file;
  if (options.trace) {
    std::string why = trace_file.Open(*options.trace);
    if (why.empty()) why = trace_file.Empty();
    if (!why.empty()) {
      if (log_files) log_files->Discard();
      return UsageError("cannot write the trace file " + *options.trace + ": " + why, json);
    }
  }

  const auto started = std::chrono::steady_clock::now();
  std::optional<JsonEvents> events;
  if (json) {
    events.emplace([&log_files](std::string_view line) {
      WriteStdoutLine(line);
      if (log_files) log_files->JsonLine(line);
    });
    events->Start(LUMO_VERSION, options.file);
  }

  bool completed = false;
  {
    // Before the trace, which may tell it of a failure until its last line.
    CliRunHost host;
    std::optional<Terminal> terminal;
    if (events) {
      host.Show(*events);
    } else {
      host.Show(terminal.emplace());
    }
    if (log_files) host.Show(*log_files);
    SystemSerialPort system_port;
    std::optional<WireTrace> traced;
    SerialPort* port = &system_port;
    if (options.trace) {
      // A trace that cannot be written is told once; the run goes on.
      port = &traced.emplace(
          system_port, [&trace_file](std::string_view text) { return trace_file.Write(text); },
          [&terminal, &host, &options](const std::string& reason) {
            const std::string line = TraceStoppedLine(*options.trace, reason);
            if (terminal) {
              terminal->Warn(line);
            } else {
              std::cerr << "lumoloader-cli: " << line << '\n' << std::flush;
            }
            host.LogLine(line);
          });
    }
    port->SetStatusHook([&control](PortStatus, int) { control.PumpEvents(); });
    UpdateRun run(*port, host, control, choices);
    switch (options.mode) {
      case UpdateOptions::Mode::kUpdate:
        run_options.full_update = options.full;
        run_options.backup = copy ? &*copy : nullptr;
        // The summary goes below the plain log; JSON lines have their result.
        if (terminal) terminal->Summary().Start();
        completed = run.Run(options.file, run_options).completed;
        if (terminal) {
          terminal->Summary().Stop();
          if (completed) terminal->PrintSummary();
        }
        break;
      case UpdateOptions::Mode::kVerify:
        completed = run.Verify(options.file, run_options).completed;
        break;
      case UpdateOptions::Mode::kRead:
        completed = run.Read(*copy, run_options).completed;
        break;
    }
  }

  RemoveAtOnceStop({});

  const int status = completed ? kExitOk : Interrupts() > 0 ? kExitInterrupted : kExitFailed;
  if (events) {
    events->Result(
        status, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
  return status;
}

}  // namespace lumo::cli
