/*
 * Turns a run's start, log lines, progress and result into JSON objects. Event begins each of them
 * with the event's name and, when one is set, the port; the caller adds its own fields and hands
 * the object to Put. The name functions map enums and exit statuses to the fixed words these
 * objects carry. UsageResultLine needs no JsonEvents and returns its line instead.
 */
#include "cli/json_events.h"

#include "cli/commands.h"

namespace lumo::cli {

const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::kInfo:
      return "info";
    case Severity::kNotice:
      return "notice";
    case Severity::kError:
      return "error";
  }
  // Reached only by a value outside the enum; without a default, compilers can warn when a new
  // severity has no case.
  return "info";
}

const char* StageName(ProgressStage stage) {
  switch (stage) {
    case ProgressStage::kSearch:
      return "search";
    case ProgressStage::kErase:
      return "erase";
    case ProgressStage::kProgramming:
      return "programming";
    case ProgressStage::kReading:
      return "reading";
    case ProgressStage::kComparing:
      return "comparing";
    case ProgressStage::kResources:
      return "resources";
    case ProgressStage::kDownload:
      return "download";
    case ProgressStage::kWaiting:
      return "waiting";
  }
  return "search";
}

const char* OutcomeName(int exit_status) {
  switch (exit_status) {
    case kExitOk:
      return "completed";
    case kExitUsage:
      return "usage";
    case kExitInterrupted:
      return "aborted";
    default:
      return "failed";
  }
}

const char* StateName(bool completed, StoppedAt stopped_at) {
  // Completion wins: stopped_at is looked at only for a run that did not complete.
  if (completed) return "completed";
  switch (stopped_at) {
    case StoppedAt::kBeforeConnection:
      return "untouched";
    case StoppedAt::kConnected:
      return "unchanged";
    case StoppedAt::kProgramming:
      return "programming";
    case StoppedAt::kRestart:
      return "firmware-written";
    case StoppedAt::kResources:
      return "resources-partly-written";
    case StoppedAt::kReset:
      return "reset-unconfirmed";
  }
  return "untouched";
}

JsonObject JsonEvents::Event(const char* name) const {
  JsonObject object;
  object.Add("event", name);
  if (port_) object.Add("port", *port_);
  return object;
}

void JsonEvents::Start(std::string_view version, const std::string& file) {
  Put(Event("start")
          .Add("schema", kJsonSchema)
          .Add("tool", "lumoloader-cli")
          .Add("version", version)
          .Add("file", file));
}

void JsonEvents::LogLine(const std::string& text, Severity severity) {
  Put(Event("log").Add("text", text).Add("severity", SeverityName(severity)));
}

void JsonEvents::ShowProgress(const Progress& progress) {
  // A report equal to the last one in all four fields is dropped; done going from 5 to 6 is enough
  // to send it. Only the latest is kept, so A, B, A gives three events.
  if (last_progress_ && last_progress_->stage == progress.stage &&
      last_progress_->done == progress.done && last_progress_->total == progress.total &&
      last_progress_->text == progress.text) {
    return;
  }
  last_progress_ = progress;
  Put(Event("progress")
          .Add("stage", StageName(progress.stage))
          .Add("done", progress.done)
          .Add("total", progress.total)
          .Add("text", progress.text));
}

void JsonEvents::Result(int exit_status, double seconds, const char* state) {
  JsonObject object = Event("result");
  object.Add("exit", exit_status).Add("outcome", OutcomeName(exit_status));
  // With a null state the key is left out, not written empty.
  if (state != nullptr) object.Add("state", state);
  Put(object.AddSeconds("seconds", seconds));
}

// Shares the event, exit and outcome keys with Result, but carries the message as text and no
// port, seconds or state.
std::string UsageResultLine(const std::string& text) {
  return JsonObject()
      .Add("event", "result")
      .Add("exit", kExitUsage)
      .Add("outcome", "usage")
      .Add("text", text)
      .Line();
}

}  // namespace lumo::cli
