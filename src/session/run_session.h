// What every front end builds around a run, built once: a run session turns
// the operator's choices (the saved port and speed, and what was asked for
// on top of them) into a RunRequest, opens and closes the wire trace, runs
// the update (or the comparison, or the copy) on a thread of its own, routes
// every line to the displays the front end bound, each with its one
// severity, and keeps the summary of a completed update.
//
//   RunSession session({.port = port, .firmware = ReadFirmwareFile});
//   session.Show(display);
//   session.Start(choices, {.file = file}, [](const SessionResult& result) { ... });
//   ...
//   session.Wait();
//
// The displays, the finished callback and the control's hooks are called on
// the session's thread; a front end whose widgets live on another thread (the
// window) hands them over to it. Abort is the control's flag, which the run
// reads.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/operator_display.h"
#include "common/output_file.h"
#include "common/run_control.h"
#include "firmware/firmware_file.h"
#include "settings/port_choices.h"
#include "serial/serial_port.h"
#include "session/run_trace.h"
#include "update/run_request.h"
#include "update/run_timing.h"

namespace lumo {

// What the operator asked for, on top of the saved choices.
struct RunOrder {
  enum class Mode { kUpdate, kVerify, kRead };
  Mode mode = Mode::kUpdate;
  std::string file{};  // the firmware file (kUpdate, kVerify)
  // kRead: where the copy goes; kUpdate: the backup, when there is one.
  OutputFile* copy = nullptr;
  std::optional<std::string> port{};  // "Autosearch" or a port name; none: the saved choice
  std::optional<int> speed{};         // in bit/s; none: the saved choice
  bool full_update = false;
  // The run waits first until the named port's bootloader answers.
  bool wait = false;
  // An instrument found running its firmware is waited for on its port until
  // it is set into programming mode, instead of the run ending there.
  bool wait_for_programming_mode = false;
};

// The request `order` makes with `choices`: the search (over the candidate
// ports, read again now) or the port named, and the speed given or saved.
RunRequest MakeRequest(PortChoices& choices, const RunOrder& order);

struct SessionResult {
  RunResult run;
  bool ran = false;  // false when the wait for the bootloader was cancelled
  // A completed update's summary (run_summary.h).
  std::optional<std::string> summary;
};

class RunSession {
 public:
  struct Parts {
    SerialPort* port = nullptr;  // the system's port; the trace, when there is one, wraps it
    FirmwareSource firmware{};
    Timing timing{};
    RunTrace* trace = nullptr;  // its Port() wraps `port`
    // The program's own stderr, for the lines that go there as well as to
    // the log (the trace's); before the displays get them.
    std::function<void(const std::string&)> to_stderr{};
  };

  explicit RunSession(Parts parts);
  // Waits for the run to end.
  ~RunSession();
  RunSession(const RunSession&) = delete;
  RunSession& operator=(const RunSession&) = delete;

  // Every line and progress of the run goes to each display bound, in the
  // order they were bound. Before Start().
  void Show(OperatorDisplay& display) { displays_.push_back(&display); }
  // The pump and the Abort flag of the run, and its Abort offers.
  RunControl& Control() { return control_; }

  // Makes the request from `choices` and `order` on the caller's thread,
  // then runs it on a thread of its own; `finished` is called there last.
  void Start(PortChoices& choices, const RunOrder& order,
             std::function<void(const SessionResult&)> finished);
  // Until the run's thread has ended (at once when none was started).
  void Wait();

 private:
  class Lines;
  SessionResult Run(const RunRequest& request, const RunOrder& order);

  Parts parts_;
  std::vector<OperatorDisplay*> displays_;
  RunControl control_;
  std::function<void(const SessionResult&)> finished_;
  std::thread thread_;
};

}  // namespace lumo
