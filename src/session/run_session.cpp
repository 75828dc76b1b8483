#include "session/run_session.h"

#include <exception>
#include <string>
#include <utility>
#include <variant>

#include "session/run_summary.h"
#include "update/update_run.h"
#include "update/wait_for_bootloader.h"

namespace lumo {

// Every line and progress of the run, passed on to each display bound.
class RunSession::Lines : public OperatorDisplay {
 public:
  explicit Lines(const std::vector<OperatorDisplay*>& displays) : displays_(displays) {}
  using OperatorDisplay::LogLine;
  void LogLine(const std::string& text, Severity severity) override {
    for (OperatorDisplay* display : displays_) display->LogLine(text, severity);
  }
  void ShowProgress(const Progress& progress) override {
    for (OperatorDisplay* display : displays_) display->ShowProgress(progress);
  }
  void ClearProgress() override {
    for (OperatorDisplay* display : displays_) display->ClearProgress();
  }

 private:
  const std::vector<OperatorDisplay*>& displays_;
};

RunRequest MakeRequest(PortChoices& choices, const RunOrder& order) {
  RunRequest request;
  const std::string port = order.port.value_or(choices.ComPort());
  if (port == kAutosearch) {
    // A cable plugged in since the choices were read is searched too.
    choices.BuildPortMenu();
    request.target = SearchPorts{choices.SearchPorts(), choices.OfferedPorts()};
  } else {
    request.target = port;
  }
  request.speed = order.speed ? order.speed : choices.Speed();
  request.full_update = order.mode == RunOrder::Mode::kUpdate && order.full_update;
  request.backup = order.mode == RunOrder::Mode::kUpdate ? order.copy : nullptr;
  request.wait_for_programming_mode = order.wait_for_programming_mode;
  return request;
}

RunSession::RunSession(Parts parts) : parts_(std::move(parts)) {}

RunSession::~RunSession() { Wait(); }

void RunSession::Start(PortChoices& choices, const RunOrder& order,
                       std::function<void(const SessionResult&)> finished) {
  Wait();
  finished_ = std::move(finished);
  thread_ = std::thread([this, request = MakeRequest(choices, order), order] {
    SessionResult result;
    try {
      result = Run(request, order);
    } catch (const std::exception& error) {
      // The run catches what its stages throw; this is what came from
      // around it, and the front end still gets its end.
      if (parts_.to_stderr) parts_.to_stderr(std::string("the run stopped: ") + error.what());
    }
    if (finished_) finished_(result);
  });
}

void RunSession::Wait() {
  if (thread_.joinable()) thread_.join();
}

SessionResult RunSession::Run(const RunRequest& request, const RunOrder& order) {
  Lines lines(displays_);
  SerialPort& port = parts_.trace != nullptr ? parts_.trace->Port() : *parts_.port;
  // Whatever happens below, the port's hook is let go and the trace closed.
  class Ending {
   public:
    Ending(SerialPort& port, RunTrace* trace) : port_(port), trace_(trace) {}
    Ending(const Ending&) = delete;
    Ending& operator=(const Ending&) = delete;
    ~Ending() {
      port_.SetStatusHook({});
      if (trace_ != nullptr) trace_->RunEnded();
    }

   private:
    SerialPort& port_;
    RunTrace* trace_;
  } ending(port, parts_.trace);
  if (parts_.trace != nullptr) {
    // The trace's lines are notices: they change nothing of the run.
    parts_.trace->RunStarts(order.mode == RunOrder::Mode::kRead ? std::string() : order.file,
                            [this, &lines](const std::string& line) {
                              if (parts_.to_stderr) parts_.to_stderr(line);
                              lines.LogLine(line, Severity::kNotice);
                            });
  }
  port.SetStatusHook([this](PortStatus, int) { control_.PumpEvents(); });

  SessionResult result;
  result.ran = true;
  const std::string* named = std::get_if<std::string>(&request.target);
  // A speed that is no number is the run's to tell, at its connection.
  if (order.wait && named != nullptr && request.speed) {
    result.ran = WaitForBootloader(port, lines, control_, *named, *request.speed);
  }
  if (!result.ran) return result;
  UpdateRun run(port, lines, control_, parts_.firmware, parts_.timing);
  switch (order.mode) {
    case RunOrder::Mode::kUpdate:
      result.run = run.Run(order.file, request);
      if (result.run.completed) result.summary = SummaryText(result.run);
      break;
    case RunOrder::Mode::kVerify:
      result.run = run.Verify(order.file, request);
      break;
    case RunOrder::Mode::kRead:
      result.run = run.Read(*order.copy, request);
      break;
  }
  return result;
}

}  // namespace lumo
