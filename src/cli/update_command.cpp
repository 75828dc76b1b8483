// FILE, --verify FILE, --read OUT.hex: the window's update run (or its
// comparison or read of the instrument's memory) from a terminal. The log goes to stdout line
// by line; the progress row goes to stderr, as one live line on a terminal
// and as "progress: " / "percent: " lines otherwise. With --json, stdout
// carries the runs' JSON lines instead (cli/json_events.h) and stderr no
// progress; --log-dir keeps each port's log (and its lines) in files as it
// goes.
//
// Ctrl+C asks the run to stop, as the window's Abort does: every wait of
// the run watches for it; a second Ctrl+C ends the process at once (the
// port, and its lock, close with the process).
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/json_events.h"
#include "cli/json_output.h"
#include "cli/log_dir.h"
#include "cli/terminal_display.h"
#include "common/run_control.h"
#include "files/firmware_file_reader.h"
#include "files/replace_file.h"
#include "files/same_file.h"
#include "serial/candidate_ports.h"
#include "serial/system/system_serial_port.h"
#include "session/run_session.h"
#include "session/run_trace.h"
#include "settings/port_choices.h"
#include "settings/settings_file.h"
#include "update/run_request.h"

namespace lumo::cli {
namespace {

// The files of one port's run: the firmware file (or the copy's OUT), the
// backup and the trace, with "{port}" replaced when there are several ports.
struct PortFiles {
  std::string file;
  std::optional<std::string> backup;
  std::optional<std::string> trace;
};

// A file the command writes (the copy, the backup, the trace) must be none of
// the others, and above all not the firmware file it reads: the trace is
// emptied before the firmware file is read, and a copy replaces what was
// there. With several ports no run may write a file of another one either.
// The operator's line, or nothing when every file is one of its own.
std::optional<std::string> SharedFileProblem(UpdateOptions::Mode mode,
                                             const std::vector<PortFiles>& runs,
                                             const std::vector<std::string>& ports) {
  struct Named {
    std::string what;
    std::string path;
    bool written;
  };
  std::vector<Named> files;
  for (std::size_t run = 0; run < runs.size(); ++run) {
    const std::string of = runs.size() > 1 ? " of " + ports[run] : "";
    const PortFiles& named = runs[run];
    if (mode == UpdateOptions::Mode::kRead) {
      files.push_back({"--read" + of, named.file, true});
    } else if (run == 0) {
      files.push_back({"the firmware file", named.file, false});
    }
    if (named.backup) files.push_back({"--backup" + of, *named.backup, true});
    if (named.trace) files.push_back({"--trace" + of, *named.trace, true});
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (std::size_t j = i + 1; j < files.size(); ++j) {
      if ((files[i].written || files[j].written) && SameFile(files[i].path, files[j].path)) {
        return files[i].what + " and " + files[j].what + " name the same file, " + files[j].path +
               "; nothing was done";
      }
    }
  }
  return std::nullopt;
}

constexpr const char* kPortField = "{port}";

std::string WithPort(std::string path, const std::string& port) {
  const std::string safe = SafeFileName(port);
  for (std::size_t at = 0; (at = path.find(kPortField, at)) != std::string::npos;) {
    path.replace(at, std::string(kPortField).size(), safe);
    at += safe.size();
  }
  return path;
}

// Two names of one device: one file on the disk (a link and its target), or,
// for ports that do not exist yet, one path once the links are followed. On
// Windows a port is a name, not a file: "COM3", "com3" and "\\.\COM3" are one.
bool SameDevice(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (CurrentPlatform() == Platform::kWindows) {
    auto name = [](std::string port) {
      if (port.rfind("\\\\.\\", 0) == 0) port.erase(0, 4);
      std::transform(port.begin(), port.end(), port.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      return port;
    };
    return name(a) == name(b);
  }
  std::error_code error;
  if (std::filesystem::equivalent(a, b, error) && !error) return true;
  auto canonical = [](const std::string& port) {
    std::error_code ignored;
    const std::filesystem::path path = std::filesystem::weakly_canonical(port, ignored);
    return ignored ? port : path.string();
  };
  return canonical(a) == canonical(b);
}

// The usage error of a command's ports, if any.
std::optional<std::string> PortsProblem(const UpdateOptions& options) {
  for (const std::string& port : options.ports) {
    if (port.empty()) return std::string("--port needs \"") + kAutosearch + "\" or a port name";
  }
  if (options.ports.size() < 2) return std::nullopt;
  for (const std::string& port : options.ports) {
    if (port == kAutosearch) {
      return std::string("\"") + kAutosearch +
             "\" cannot be combined with other ports: name each port";
    }
  }
  for (std::size_t i = 0; i < options.ports.size(); ++i) {
    for (std::size_t j = i + 1; j < options.ports.size(); ++j) {
      if (SameDevice(options.ports[i], options.ports[j])) {
        return std::string("--port ") + options.ports[i] + " and --port " + options.ports[j] +
               " name the same device";
      }
    }
  }
  struct Out {
    const char* option;
    const std::optional<std::string>* path;
  };
  const std::optional<std::string> read =
      options.mode == UpdateOptions::Mode::kRead ? std::optional(options.file) : std::nullopt;
  for (const Out& out :
       {Out{"--read", &read}, Out{"--backup", &options.backup}, Out{"--trace", &options.trace}}) {
    if (*out.path && (*out.path)->find(kPortField) == std::string::npos) {
      return std::string("with several ports, ") + out.option + " needs " + kPortField +
             " in its file name (replaced by each port's name), not " + **out.path;
    }
  }
  return std::nullopt;
}

// One port's run and everything it owns: nothing here is shared with the
// runs on the other ports.
struct PortRun {
  explicit PortRun(std::string settings_path) : settings(std::move(settings_path)) {}

  std::optional<std::string> port;  // as given; none: the saved choice
  std::string prefix;               // "[PORT] " before its stderr lines, with several ports
  PortFiles files;
  IniSettingsFile settings;
  PortChoices choices{settings, ListCandidatePorts};
  std::optional<ReplacementFile> copy;
  SystemSerialPort system_port;
  std::optional<RunTrace> trace;
  // Where its log and progress go: the terminal, or with --json its JSON
  // lines; and with --log-dir its files.
  std::unique_ptr<PortDisplay> terminal;
  std::optional<JsonEvents> events;
  std::optional<RunLogFiles> log_files;
  std::unique_ptr<RunSession> session;
  // How it went.
  std::chrono::steady_clock::time_point started;
  bool completed = false;
  bool interrupted = false;
  double seconds = 0;
  std::optional<std::string> summary;  // a completed update's: what was written, how long it took

  int ExitStatus() const {
    return completed ? kExitOk : interrupted ? kExitInterrupted : kExitFailed;
  }
};

RunOrder::Mode OrderMode(UpdateOptions::Mode mode) {
  switch (mode) {
    case UpdateOptions::Mode::kVerify:
      return RunOrder::Mode::kVerify;
    case UpdateOptions::Mode::kRead:
      return RunOrder::Mode::kRead;
    case UpdateOptions::Mode::kUpdate:
      break;
  }
  return RunOrder::Mode::kUpdate;
}

// Starts the run on one port, with its own port, control and displays, as a
// session of its own; with --json it ends with the port's result line.
void StartOnPort(PortRun& job, const UpdateOptions& options, std::optional<int> baud) {
  job.started = std::chrono::steady_clock::now();
  job.session = std::make_unique<RunSession>(RunSession::Parts{
      .port = &job.system_port,
      .firmware = ReadFirmwareFile,
      .trace = job.trace ? &*job.trace : nullptr,
      .to_stderr =
          [&job](const std::string& line) {
            if (job.terminal) {
              job.terminal->Err(line);
            } else {
              std::cerr << "lumoloader-cli: " + job.prefix + line + "\n" << std::flush;
            }
          },
  });
  RunControl& control = job.session->Control();
  // Ctrl+C is noted by the handler and raised as Abort at every pump, so a
  // stage that clears the flag when it starts still sees it.
  control.SetPump([&control] {
    if (Interrupts() > 0) control.RequestAbort();
  });
  if (job.events) {
    job.session->Show(*job.events);
  } else {
    job.session->Show(*job.terminal);
  }
  if (job.log_files) job.session->Show(*job.log_files);
  const RunOrder order{.mode = OrderMode(options.mode),
                       .file = job.files.file,
                       .copy = job.copy ? &*job.copy : nullptr,
                       .port = job.port,
                       .speed = baud,
                       .full_update = options.full,
                       .wait = options.wait,
                       .wait_for_programming_mode = options.wait};
  job.session->Start(job.choices, order, [&job](const SessionResult& result) {
    job.completed = result.run.completed;
    job.summary = result.summary;
    job.interrupted = Interrupts() > 0;
    job.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - job.started).count();
    if (job.events) {
      job.events->Result(job.ExitStatus(), job.seconds,
                         StateName(result.run.completed, result.run.stopped_at));
    }
  });
}

// "Port  Outcome  Time" and a row per port.
void PrintTable(SharedTerminal& terminal, const std::vector<std::unique_ptr<PortRun>>& jobs) {
  std::size_t width = std::string("Port").size();
  for (const auto& job : jobs) width = std::max(width, job->port->size());
  auto row = [width](const std::string& port, const std::string& outcome, const std::string& time) {
    std::string line = port + std::string(width - port.size() + 2, ' ') + outcome;
    return line + std::string(11 - std::min<std::size_t>(outcome.size(), 9), ' ') + time;
  };
  terminal.Out("");
  terminal.Out(row("Port", "Outcome", "Time"));
  for (const auto& job : jobs) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f s", job->seconds);
    const char* outcome = job->completed ? "completed" : job->interrupted ? "aborted" : "failed";
    terminal.Out(row(*job->port, outcome, seconds));
  }
}

}  // namespace

int RunUpdate(const UpdateOptions& options) {
  const bool json = options.json;
  // The speed given is read once, here.
  const std::optional<int> baud = options.baud ? ParseSpeed(*options.baud) : std::nullopt;
  if (options.baud && !baud) {
    return UsageError("--baud needs the speed in bit/s as a positive decimal number, not \"" +
                          *options.baud + "\"",
                      json);
  }
  if (baud && Refusal(RunRequest{.speed = baud}) == RequestRefusal::kSpeedTooSlow) {
    return UsageError("--baud " + *options.baud +
                          " is too slow: the instrument's replies cannot arrive in time; the "
                          "lowest usable speed is " +
                          std::to_string(LowestUsableSpeed()) + " bit/s",
                      json);
  }
  if (options.mode == UpdateOptions::Mode::kRead && options.file.empty()) {
    return UsageError("--read needs the name of the file to write", json);
  }
  if (const std::optional<std::string> problem = PortsProblem(options)) {
    return UsageError(*problem, json);
  }

  // One run a port; without --port one run on the saved choice.
  const bool several = options.ports.size() > 1;
  std::vector<std::unique_ptr<PortRun>> jobs;
  std::vector<PortFiles> files;
  for (std::size_t i = 0; i < std::max<std::size_t>(options.ports.size(), 1); ++i) {
    auto& job = *jobs.emplace_back(std::make_unique<PortRun>(DefaultSettingsPath()));
    if (!options.ports.empty()) job.port = options.ports[i];
    job.files = {options.file, options.backup, options.trace};
    if (several) {
      job.prefix = PortPrefix(*job.port);
      if (options.mode == UpdateOptions::Mode::kRead)
        job.files.file = WithPort(options.file, *job.port);
      if (job.files.backup) job.files.backup = WithPort(*job.files.backup, *job.port);
      if (job.files.trace) job.files.trace = WithPort(*job.files.trace, *job.port);
    }
    files.push_back(job.files);
  }
  if (const std::optional<std::string> problem =
          SharedFileProblem(options.mode, files, options.ports)) {
    return UsageError(*problem, json);
  }

  // The window's saved choices, read and never written; --port and --baud
  // go to the run on top of them. A port named on the command line is used
  // as it stands, even when the platform does not list it (a
  // pseudo-terminal, say). Each run reads its own, so no run shares state
  // with another; a file that cannot be read is told once.
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    jobs[i]->choices.Load();
    const std::string problem = jobs[i]->settings.TakeReadProblem();
    if (i == 0 && !problem.empty()) std::cerr << "lumoloader-cli: " << problem << '\n';
  }
  // The window's saved port is not there (and --port names none): said as
  // the window says it.
  if (options.ports.empty() && !jobs.front()->choices.AbsentPort().empty()) {
    std::cerr << "lumoloader-cli: " << AbsentPortLine(jobs.front()->choices.AbsentPort()) << '\n';
  }
  if (options.wait && jobs.front()->port.value_or(jobs.front()->choices.ComPort()) == kAutosearch) {
    return UsageError(
        std::string("--wait needs a port name: it cannot wait for \"") + kAutosearch + "\"", json);
  }

  InterruptGuard interrupt_guard;
  // The copies' temporary files are made now, before any file is read or
  // any port opened: a copy that cannot be written stops the command at
  // once, not after the whole read. From here a first Ctrl+C ends the runs
  // and each copy removes its temporary file; the second one ends the
  // process at once and removes them on its way out.
  std::vector<std::string> temporary_files;
  for (auto& job : jobs) {
    if (options.mode != UpdateOptions::Mode::kRead && !job->files.backup) continue;
    const bool read = options.mode == UpdateOptions::Mode::kRead;
    job->copy.emplace(read ? job->files.file : *job->files.backup);
    if (!job->copy->Problem().empty()) {
      return UsageError(std::string("cannot write ") + (read ? "the copy " : "the backup ") +
                            job->copy->Path() + ": " + job->copy->Problem() + "; nothing was done",
                        json);
    }
    temporary_files.push_back(job->copy->TemporaryPath());
  }
  RemoveAtOnceStop(temporary_files);

  // The log files are made before any port opens, one set a run, named
  // after the port asked for ("Autosearch" when the run searches).
  auto discard_log_files = [&jobs] {
    for (auto& job : jobs) {
      if (job->log_files) job->log_files->Discard();
    }
  };
  if (options.log_dir) {
    const std::tm now = LocalTimeNow();
    for (auto& job : jobs) {
      job->log_files.emplace([prefix = job->prefix](const std::string& line) {
        std::cerr << "lumoloader-cli: " + prefix + line + "\n" << std::flush;
      });
      const std::string problem = job->log_files->Create(
          *options.log_dir, job->port.value_or(job->choices.ComPort()), now, json);
      if (!problem.empty()) {
        job->log_files.reset();
        discard_log_files();
        RemoveAtOnceStop({});
        return UsageError(problem + "; nothing was done", json);
      }
    }
  }

  for (auto& job : jobs) {
    if (!job->files.trace) continue;
    const std::string why = job->trace.emplace(job->system_port, *job->files.trace).OpenNow();
    if (!why.empty()) {
      discard_log_files();
      RemoveAtOnceStop({});
      return UsageError("cannot write the trace file " + *job->files.trace + ": " + why, json);
    }
  }

  // With --json every run's lines share stdout: each goes out whole under
  // one lock, and into that run's .jsonl file.
  const auto started = std::chrono::steady_clock::now();
  std::mutex stdout_lock;
  auto stdout_line = [&stdout_lock](std::string_view line) {
    const std::lock_guard<std::mutex> lock(stdout_lock);
    WriteStdoutLine(line);
  };
  if (json) {
    for (auto& job : jobs) {
      RunLogFiles* log_files = job->log_files ? &*job->log_files : nullptr;
      job->events.emplace(
          [&stdout_line, log_files](std::string_view line) {
            stdout_line(line);
            if (log_files) log_files->JsonLine(line);
          },
          several ? job->port : std::nullopt);
      job->events->Start(LUMO_VERSION, job->files.file);
    }
  }

  if (!several) {
    if (!json) jobs.front()->terminal = MakeTerminalDisplay();
    StartOnPort(*jobs.front(), options, baud);
    jobs.front()->session->Wait();
    jobs.front()->terminal.reset();
    // Below the plain log, what a completed update wrote and how long it
    // took (the window shows it on its progress line).
    if (!json && jobs.front()->summary) {
      std::cout << "\nSummary: " << *jobs.front()->summary << '\n' << std::flush;
    }
  } else {
    std::optional<SharedTerminal> terminal;
    if (!json) {
      terminal.emplace(options.ports);
      for (std::size_t i = 0; i < jobs.size(); ++i) jobs[i]->terminal = terminal->Display(i);
    }
    // One session a port, each on its own thread, all at once.
    for (auto& job : jobs) StartOnPort(*job, options, baud);
    for (auto& job : jobs) job->session->Wait();
    for (auto& job : jobs) job->terminal.reset();
    if (terminal) {
      terminal->EndBlock();
      PrintTable(*terminal, jobs);
    }
  }

  RemoveAtOnceStop({});

  const bool all_completed =
      std::all_of(jobs.begin(), jobs.end(), [](const auto& job) { return job->completed; });
  const int status = all_completed ? kExitOk : Interrupts() > 0 ? kExitInterrupted : kExitFailed;
  if (json && several) {
    JsonEvents(stdout_line)
        .Result(status,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
  return status;
}

}  // namespace lumo::cli
