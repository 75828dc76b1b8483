// The wire trace of a front end's runs: every exchange of a run on its port
// goes to FILE as text (update/wire_trace.h). The session opens and closes it
// around each run and routes its lines to the operator.
//
// lumoloader-cli --trace FILE opens and empties FILE before any port opens
// (OpenNow), so a FILE that cannot be written stops the command first. The
// window (LUMOLOADER_TRACE=FILE) opens nothing at start-up: FILE is opened
// when a run first uses the port, after its firmware file was chosen and
// read. The first run that opens it empties it; the later runs of the same
// window append to it, so a retry keeps the failed run's trace. A run whose
// firmware file is FILE (however spelled, through a link too) is not traced,
// and one line says so; FILE is then left untouched. A FILE that cannot be
// opened, or that stops taking lines (a full disk), is told once per run; the
// run goes on either way.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "files/trace_file.h"
#include "serial/serial_port.h"
#include "update/wire_trace.h"

namespace lumo {

class RunTrace {
 public:
  // `port` must outlive the trace.
  RunTrace(SerialPort& port, std::string path);
  RunTrace(const RunTrace&) = delete;
  RunTrace& operator=(const RunTrace&) = delete;

  // Opens FILE and empties it now: "" or why it cannot be written.
  std::string OpenNow();

  // The port runs use: `port`, traced while a run is on.
  SerialPort& Port() { return trace_; }

  // A run starts, with `firmware` as its file (empty: it reads none); its
  // exchanges are traced from its first use of the port, and the trace's
  // lines for the operator go to `tell`.
  void RunStarts(const std::string& firmware, std::function<void(const std::string&)> tell);
  // The run has ended: the file is closed, and nothing is traced until the
  // next run starts.
  void RunEnded();

  const std::string& Path() const { return path_; }

 private:
  // The run's writer: opens the file at the run's first line.
  std::string Write(std::string_view text);
  // Opens the file for the run that is on; false, with its line told, when
  // this run is not traced.
  bool OpenForRun();

  enum class State { kNotYetOpened, kOpen, kNotTraced };

  std::string path_;
  std::function<void(const std::string&)> tell_;
  TraceFile file_;
  WireTrace trace_;
  std::string firmware_;
  State state_ = State::kNotYetOpened;
  bool emptied_ = false;  // a run (or OpenNow) has emptied the file
};

}  // namespace lumo
