/*
 * Opens the trace file only when a run's port use first yields text, and closes it when the run
 * ends. RunStarts makes Write the traced port's output; the first Write asks OpenForRun whether
 * this run is traced, and state_ holds the answer until RunEnded resets it. emptied_ outlasts the
 * runs, so a later run keeps what earlier ones wrote.
 */
#include "session/run_trace.h"

#include <utility>

#include "files/same_file.h"
#include "update/show_error.h"

namespace lumo {

RunTrace::RunTrace(SerialPort& port, std::string path)
    : path_(std::move(path)), trace_(port, TraceWriter{}) {}

std::string RunTrace::OpenNow() {
  std::string why = file_.Open(path_);
  if (why.empty()) why = file_.Empty();
  if (!why.empty()) {
    file_.Close();
    return why;
  }
  state_ = State::kOpen;
  emptied_ = true;
  return {};
}

void RunTrace::RunStarts(const std::string& firmware,
                         std::function<void(const std::string&)> tell) {
  firmware_ = firmware;
  tell_ = std::move(tell);
  trace_.SetOutput([this](std::string_view text) { return Write(text); },
                   [this](const std::string& reason) { tell_(TraceStoppedLine(path_, reason)); });
}

void RunTrace::RunEnded() {
  // Detached before the state is reset, since a later Write would open the file again.
  trace_.SetOutput({});
  file_.Close();
  firmware_.clear();
  tell_ = {};
  state_ = State::kNotYetOpened;
}

std::string RunTrace::Write(std::string_view text) {
  if (state_ == State::kNotYetOpened) state_ = OpenForRun() ? State::kOpen : State::kNotTraced;
  if (state_ == State::kNotTraced) return {};
  return file_.Write(text);
}

bool RunTrace::OpenForRun() {
  const std::string refused =
      "LUMOLOADER_TRACE names the firmware file " + path_ + ": this run is not traced.";
  // Looked at by name before the file is opened, and again on the file
  // opened, in case another file took the name in between.
  if (!firmware_.empty() && SameFile(path_, firmware_)) {
    tell_(refused);
    return false;
  }
  std::string why = file_.Open(path_);
  if (why.empty() && !firmware_.empty() && file_.Is(firmware_)) {
    file_.Close();
    tell_(refused);
    return false;
  }
  // Emptying comes after both firmware checks, because it would destroy a firmware file reached
  // through this path.
  if (why.empty() && !emptied_) why = file_.Empty();
  if (!why.empty()) {
    file_.Close();
    tell_("The trace file " + path_ + " cannot be opened: " + why + ". This run is not traced.");
    return false;
  }
  emptied_ = true;
  return true;
}

}  // namespace lumo
