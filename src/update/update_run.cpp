#include "update/update_run.h"

#include <chrono>
#include <exception>
#include <utility>
#include <variant>

#include "bootloader/medpic.h"
#include "serial/port_access.h"
#include "update/block_lines.h"
#include "update/firmware_probe.h"
#include "update/instrument_stage.h"
#include "update/show_error.h"
#include "update/wait_for_bootloader.h"
#include "update/wait_progress.h"

namespace lumo {

UpdateRun::UpdateRun(SerialPort& port, OperatorDisplay& display, RunControl& control,
                     FirmwareSource firmware, Timing timing)
    : port_(port),
      display_(display),
      control_(control),
      firmware_(std::move(firmware)),
      timing_(timing) {}

RunResult UpdateRun::Run(const std::string& file, const RunRequest& request) {
  if (running_) return {};
  file_ = &file;
  return Guarded(request, &UpdateRun::RunStages);
}

RunResult UpdateRun::Verify(const std::string& file, const RunRequest& request) {
  if (running_) return {};
  file_ = &file;
  return Guarded(request, &UpdateRun::VerifyStages);
}

RunResult UpdateRun::Read(OutputFile& file, const RunRequest& request) {
  if (running_) return {};
  read_file_ = &file;
  return Guarded(request, &UpdateRun::ReadStages);
}

RunResult UpdateRun::Guarded(const RunRequest& request, void (UpdateRun::*stages)()) {
  // Whatever happens below, the run leaves the port closed, the progress
  // row empty, Abort no longer offered and what it was asked for forgotten.
  class CleanUp {
   public:
    explicit CleanUp(UpdateRun& run) : run_(run) {}
    CleanUp(const CleanUp&) = delete;
    CleanUp& operator=(const CleanUp&) = delete;
    ~CleanUp() {
      if (run_.port_.PortIsOpen()) run_.port_.ClosePort();
      run_.display_.ClearProgress();
      run_.control_.OfferAbort(false);
      run_.file_ = nullptr;
      run_.read_file_ = nullptr;
      run_.request_ = {};
      run_.running_ = false;
    }

   private:
    UpdateRun& run_;
  };

  const auto started = std::chrono::steady_clock::now();
  request_ = request;
  const std::string* named = std::get_if<std::string>(&request.target);
  com_port_ = named ? *named : std::string();
  result_ = {};
  stop_cause_ = StopCause::kOther;
  state_told_ = false;
  running_ = true;
  {
    CleanUp clean_up(*this);
    try {
      (this->*stages)();
      // A port that went away during the run (the cable pulled out) fails
      // the exchange under way at once; the closing line then says so.
      if (!result_.completed && stop_cause_ == StopCause::kOther &&
          result_.stopped_at >= StoppedAt::kConnected && PortVanished(com_port_)) {
        stop_cause_ = StopCause::kPortGone;
      }
    } catch (const HexFileError& error) {
      // As every refusal of the file: the line, then why.
      display_.LogLine(kInvalidFileLine, Severity::kError);
      display_.LogLine(error.what(), Severity::kError);
    } catch (const std::exception& error) {
      display_.LogLine(UnexpectedErrorLine(error.what()), Severity::kError);
    } catch (...) {
      display_.LogLine(kUnexpectedErrorLine, Severity::kError);
    }
  }
  // The last line of a run that did not complete, whatever ended it: where
  // the instrument stands and what the operator does next.
  if (stop_cause_ == StopCause::kOther && control_.Aborted()) stop_cause_ = StopCause::kAborted;
  if (!result_.completed && !state_told_) ShowState(display_, result_.stopped_at, stop_cause_);
  result_.elapsed = std::chrono::steady_clock::now() - started;
  return result_;
}

void UpdateRun::Reach(StoppedAt point) {
  if (point > result_.stopped_at) result_.stopped_at = point;
}

bool UpdateRun::ReachBootloader(const std::string* file) {
  if (file != nullptr) {
    if (request_.full_update) display_.LogLine(kFullUpdateLine);
    if (LoadFirmwareFile(*file) != StageResult::kDone) return false;
  }
  // From the search on, every wait of the run watches for Abort, and the
  // front end offers it until the clean-up.
  control_.ClearAbort();
  control_.OfferAbort(true);
  if (const auto* search = std::get_if<SearchPorts>(&request_.target)) {
    result_.found_port = DiscoverDevice(*search);
    if (!result_.found_port) return false;
    com_port_ = *result_.found_port;
    if (firmware_version_ && !AwaitProgrammingMode()) return false;
  }
  for (;;) {
    if (!Connect()) return false;
    if (IdentifyBootloader() == StageResult::kDone) return true;
    if (!firmware_version_ || !AwaitProgrammingMode()) return false;
  }
}

bool UpdateRun::FirmwareAnswers(const std::string& port) {
  if (!request_.speed) return false;
  firmware_version_ =
      ProbeFirmware(port_, control_, *request_.speed, timing_.firmware_probe_timeout_ms);
  if (!firmware_version_) return false;
  for (const std::string& line : FirmwareRunsLines(port, *firmware_version_)) {
    display_.LogLine(line, Severity::kNotice);
  }
  return true;
}

bool UpdateRun::AwaitProgrammingMode() {
  firmware_version_.reset();
  // Nothing was sent to the instrument but requests it did not take.
  result_.stopped_at = StoppedAt::kBeforeConnection;
  stop_cause_ = StopCause::kFirmwareRuns;
  if (!request_.wait_for_programming_mode || !request_.speed ||
      !WaitForBootloader(port_, display_, control_, com_port_, *request_.speed,
                         WaitFor::kProgrammingMode, kWaitCheckMs,
                         timing_.firmware_probe_timeout_ms)) {
    return false;
  }
  stop_cause_ = StopCause::kOther;
  // The wait offered Abort until it ended; the run goes on offering it.
  control_.OfferAbort(true);
  return true;
}

void UpdateRun::RunStages() {
  if (!ReachBootloader(file_)) return;
  // Nothing is erased unless the copy of the old firmware is complete.
  if (request_.backup != nullptr && ReadDevice(*request_.backup) != StageResult::kDone) {
    display_.LogLine(kBackupFailedLine, Severity::kError);
    return;
  }
  if (EraseDevice() != StageResult::kDone) return;
  if (ProgramDevice() != StageResult::kDone) return;
  if (VerifyDevice() != StageResult::kDone) return;
  Reach(StoppedAt::kRestart);

  // The bootloader starts the new firmware; nothing answers until it runs.
  display_.LogLine(kPleaseWaitLine);
  display_.LogLine(kSpacerLine);
  if (WaitProgress shown(display_, control_, kRestartWaitText, timing_.restart_wait_ms,
                         WaitProgress::Count::kDown);
      !control_.WaitUnlessAborted(timing_.restart_wait_ms)) {
    ShowAborted(display_);
    return;
  }

  if (!Connect()) return;
  result_.completed = InstrumentStageAfterRestart() == StageResult::kDone;
}

bool UpdateRun::Connect() {
  // Refused before the port opens: at too low a speed the instrument could
  // be erased and then never read back, and a speed that is no number never
  // reaches the port.
  if (const RequestRefusal refusal = Refusal(request_); refusal != RequestRefusal::kNone) {
    display_.LogLine(kConnectionErrorLine, Severity::kError);
    if (refusal == RequestRefusal::kSpeedTooSlow) {
      display_.LogLine(SpeedTooSlowLine(*request_.speed), Severity::kError);
    }
    return false;
  }
  const Connection connection = ConnectPort(com_port_, *request_.speed);
  if (connection.outcome == Connection::Outcome::kOpen) {
    Reach(StoppedAt::kConnected);
    return true;
  }
  if (connection.outcome == Connection::Outcome::kAborted) {
    ShowAborted(display_);
    return false;
  }
  // What keeps the port from opening, when the system tells, comes first:
  // the connection line's advice (cable, port, speed) is not what helps then.
  if (connection.outcome == Connection::Outcome::kNotOpened) {
    if (IsPortAccessDenied(connection.open_error)) {
      display_.LogLine(PortAccessHint(com_port_), Severity::kError);
      stop_cause_ = StopCause::kPortDenied;
    } else if (connection.open_error == kPortOwnedByOther) {
      for (const std::string& line : port_.DescribeHolder(com_port_)) {
        display_.LogLine(line, Severity::kError);
      }
      stop_cause_ = StopCause::kPortBusy;
    }
  }
  display_.LogLine(kConnectionErrorLine, Severity::kError);
  if (connection.outcome == Connection::Outcome::kSpeedRefused) {
    display_.LogLine(SpeedRefusedLine(*request_.speed), Severity::kError);
  }
  return false;
}

StageResult UpdateRun::LoadFirmwareFile(const std::string& path) {
  display_.LogLine(ValidatingLine(path));
  display_.LogLine(kSpacerLine);

  // One read for the check and the decoding, so the file decoded is the
  // file checked; a path that is no regular file, or far too large, is
  // refused here (HexFileError) before anything else happens.
  const FirmwareFile file = firmware_(path);
  std::string refusal;
  if (CheckHexFile(file, &refusal) != HexCheck::kValid) {
    display_.LogLine(kInvalidFileLine, Severity::kError);
    display_.LogLine(refusal, Severity::kError);
    return StageResult::kFailed;
  }
  display_.LogLine(kValidFileLine);
  display_.LogLine(kDecodingLine);
  const FileRefusals refusals = DecodeHexFile(file, image_, [this] { control_.PumpEvents(); });
  if (!refusals.empty()) {
    display_.LogLine(kInvalidFileLine, Severity::kError);
    display_.LogLine(refusals.front(), Severity::kError);
    return StageResult::kFailed;
  }
  return StageResult::kDone;
}

std::optional<std::string> UpdateRun::DiscoverDevice(const SearchPorts& ports) {
  display_.LogLine(kDiscoveryLine);
  if (ports.offered > ports.ports.size()) {
    display_.LogLine(SearchCutLine(ports.offered, ports.ports.size()), Severity::kNotice);
  }
  // A port may stay silent or talk without answering for the whole reply
  // time: the wait itself watches for Abort.
  Bootloader bootloader(port_, control_, timing_.frame_byte_timeout_ms);
  auto cancelled = [this](const BootloaderResult& id = {}) {
    control_.PumpEvents();
    if (!id.Is(BootloaderResult::Outcome::kAborted) && !control_.Aborted()) return false;
    display_.LogLine(kDiscoveryCancelledLine, Severity::kNotice);
    return true;
  };
  std::optional<std::string> found, denied_port, busy_port;
  bool any_opened = false, was_cancelled = false;
  for (const std::string& caption : ports.ports) {
    if (cancelled()) {
      was_cancelled = true;
      break;
    }
    display_.ShowProgress({ProgressStage::kSearch, SearchProgressText(caption), 0, 0});
    port_.OpenPort(caption);
    any_opened = any_opened || port_.PortIsOpen();
    if (!denied_port && IsPortAccessDenied(port_.LastErrorCode())) denied_port = caption;
    if (!busy_port && port_.LastErrorCode() == kPortOwnedByOther) busy_port = caption;
    port_.ConfigurePort(kSearchSpeed);
    bool configured = port_.LastErrorCode() == 0;
    port_.SetDeadlockTimeout(timing_.deadlock_timeout_ms);
    control_.WaitUnlessAborted(timing_.port_pause_ms);
    port_.PurgePort();
    port_.FlushPort();
    if (port_.PortIsOpen() && configured && port_.LastErrorCode() == 0) {
      const BootloaderResult id = bootloader.ReadDeviceId();
      // Looked at after the wait too, or an abort during the last port's
      // wait would go unseen.
      if (cancelled(id)) {
        was_cancelled = true;
        port_.ClosePort();
        break;
      }
      if (id == BootloaderResult::Value(kDeviceIdentity)) {
        display_.LogLine(DeviceFoundLine(caption));
        found = caption;
        port_.ClosePort();
        break;
      }
      // An instrument switched on normally is found too: its firmware
      // answers where its bootloader did not.
      if (BootloaderSilent(id) && FirmwareAnswers(caption)) {
        found = caption;
        port_.ClosePort();
        break;
      }
    }
    port_.ClosePort();
  }
  display_.ClearProgress();  // the search is over, found or not

  if (found) return found;
  // The operator's own cancel is no failure.
  if (was_cancelled) {
    display_.LogLine(kDeviceNotFoundLine, Severity::kNotice);
    return found;
  }
  // What kept ports from opening comes first; the cable line stays after it.
  if (busy_port) {
    for (const std::string& line : port_.DescribeHolder(*busy_port)) {
      display_.LogLine(line, Severity::kError);
    }
    stop_cause_ = StopCause::kPortBusy;
  }
  if (denied_port) {
    display_.LogLine(PortAccessHint(*denied_port), Severity::kError);
    if (!busy_port) stop_cause_ = StopCause::kPortDenied;
  }
  if (!any_opened && !busy_port && !denied_port) {
    for (const std::string& line : NoPortPresentLines(CurrentPlatform())) {
      display_.LogLine(line, Severity::kError);
    }
    stop_cause_ = StopCause::kNoPortPresent;
  }
  display_.LogLine(kDeviceNotFoundLine, Severity::kError);
  return found;
}

Connection UpdateRun::ConnectPort(const std::string& port, int speed) {
  if (!control_.WaitUnlessAborted(timing_.port_pause_ms)) return {Connection::Outcome::kAborted};
  if (port_.PortIsOpen()) port_.ClosePort();
  port_.OpenPort(port);
  Connection connection{Connection::Outcome::kOpen, port_.LastErrorCode()};
  port_.ConfigurePort(speed);
  // The calls below would clear the failure, and the run would go on at
  // whatever speed the port was left at: a port that refuses the speed is
  // closed here, before anything is sent.
  if (port_.PortIsOpen() && port_.LastErrorCode() != 0) {
    connection.outcome = Connection::Outcome::kSpeedRefused;
    port_.ClosePort();
  }
  port_.SetDeadlockTimeout(timing_.deadlock_timeout_ms);
  display_.LogLine(TryToConnectLine(port));
  const bool waited = control_.WaitUnlessAborted(timing_.port_pause_ms);
  port_.PurgePort();
  port_.FlushPort();
  if (connection.outcome == Connection::Outcome::kOpen && !port_.PortIsOpen()) {
    connection.outcome = Connection::Outcome::kNotOpened;
  }
  if (!waited && connection.outcome == Connection::Outcome::kOpen) {
    port_.ClosePort();
    connection.outcome = Connection::Outcome::kAborted;
  }
  return connection;
}

StageResult UpdateRun::IdentifyBootloader() {
  // An instrument that runs its firmware instead of its bootloader answers
  // neither request: each waits the whole reply time unless Abort ends it.
  Bootloader bootloader(port_, control_, timing_.frame_byte_timeout_ms);
  using Outcome = BootloaderResult::Outcome;
  const std::string awaited = BootloaderReplyWaitText(com_port_);
  const BootloaderResult id = [&] {
    WaitProgress shown(display_, control_, awaited, timing_.frame_byte_timeout_ms);
    return bootloader.ReadDeviceId();
  }();
  std::optional<BootVersion> version;
  // After an echo the instrument's own reply may still be on its way: no
  // further request goes out; nor after an Abort.
  const BootloaderResult version_result = [&] {
    if (id.Is(Outcome::kEchoedRequest) || id.Is(Outcome::kAborted)) return id;
    WaitProgress shown(display_, control_, awaited, timing_.frame_byte_timeout_ms);
    return bootloader.ReadBootVersion(version);
  }();
  if (version_result.Is(Outcome::kAborted)) return ShowAborted(display_);

  if (version_result.Is(Outcome::kEchoedRequest)) {
    display_.LogLine(EchoingPortLine(com_port_), Severity::kError);
    CloseConnection();
    return StageResult::kFailed;
  }
  if (!id.Ok() || !version_result.Ok()) {
    if (BootloaderSilent(id) && FirmwareAnswers(com_port_)) {
      port_.ClosePort();
      return StageResult::kFailed;
    }
    ShowError(display_, !id.Ok() ? id : version_result);
    CloseConnection();
    return StageResult::kFailed;
  }
  if (id.value == kDeviceIdentity && version && version->minor == kLumoBootMinor) {
    display_.LogLine(kConnectedLine);
    display_.LogLine(kSpacerLine);
    return StageResult::kDone;
  }
  if (id.value > 0 && id.value != kDeviceIdentity) {
    display_.LogLine(kUnknownDeviceLine, Severity::kError);
    CloseConnection();
    return StageResult::kFailed;
  }
  // An older bootloader of the instrument, or one that does not report its
  // identity: its version is shown and the update goes on.
  display_.LogLine(BootVersionLine(version));
  display_.LogLine(kSpacerLine);
  return StageResult::kDone;
}

StageResult UpdateRun::EraseDevice() {
  Bootloader bootloader = AbortableStage(kErasingLine);
  // An Abort seen before the first erase request leaves the memory as it was.
  control_.PumpEvents();
  if (!control_.Aborted()) Reach(StoppedAt::kProgramming);
  const BootloaderResult erased = [&] {
    WaitProgress shown(display_, control_, EraseWaitText(com_port_), timing_.frame_byte_timeout_ms);
    return bootloader.EraseRange(EraseStart, EraseEnd);
  }();
  if (erased.Is(BootloaderResult::Outcome::kAborted)) return ShowAborted(display_);
  if (!erased.Ok()) {
    ShowError(display_, erased);
    return StageResult::kFailed;
  }
  display_.LogLine(kErasedLine);
  display_.LogLine(kSpacerLine);
  return StageResult::kDone;
}

StageResult UpdateRun::ProgramDevice() {
  Bootloader bootloader = AbortableStage(kProgrammingLine);
  // The blocks written are counted where the bootloader reports them done:
  // written and read back.
  const BlockReporter lines = ProgrammingLines(display_);
  const BootloaderResult programmed =
      bootloader.ProgramBlocks(image_.program, [this, &lines](const BlockReport& report) {
        if (report.kind == BlockReport::Kind::kDone) result_.program_blocks = report.done;
        lines(report);
      });
  switch (programmed.outcome) {
    case BootloaderResult::Outcome::kOk:
      display_.LogLine(kProgrammedLine);
      display_.LogLine(kSpacerLine);
      return StageResult::kDone;
    case BootloaderResult::Outcome::kVerifyFailed:
      display_.LogLine(kVerifyErrorLine, Severity::kError);
      return StageResult::kVerifyFailed;
    case BootloaderResult::Outcome::kAborted:
      return ShowAborted(display_);
    default:
      ShowError(display_, programmed);
      return StageResult::kFailed;
  }
}

StageResult UpdateRun::VerifyDevice() {
  display_.LogLine(kVerifyingLine);
  Bootloader bootloader(port_, control_, timing_.frame_byte_timeout_ms);
  const BootloaderResult verified = bootloader.SendVerifyOk();
  if (verified.Is(BootloaderResult::Outcome::kAborted)) return ShowAborted(display_);
  if (!verified.Ok()) {
    display_.LogLine(kVerifyOkFailedLine, Severity::kError);
    return StageResult::kFailed;
  }
  display_.LogLine(kVerifiedLine);
  display_.LogLine(kSpacerLine);
  display_.ClearProgress();
  return StageResult::kDone;
}

Bootloader UpdateRun::AbortableStage(const char* line) {
  display_.LogLine(line);
  return Bootloader(port_, control_, timing_.frame_byte_timeout_ms);
}

void UpdateRun::CloseConnection() {
  if (port_.PortIsOpen()) port_.ClosePort();
  display_.LogLine(kNotConnectedLine, Severity::kError);
}

StageResult UpdateRun::InstrumentStageAfterRestart() {
  InstrumentStage stage(port_, display_, control_, timing_);
  if (!image_.resources.empty()) {
    const StageResult result = stage.UpdateResources(image_.resources, request_.full_update);
    Reach(stage.Reached());
    result_.resource_records = stage.RecordsWritten();
    return result;
  }
  const StageResult reset = stage.ResetDevice();
  Reach(stage.Reached());
  if (reset != StageResult::kDone) return reset;
  display_.LogLine(kSpacerLine);
  display_.LogLine(kNoResourcesLine);
  display_.LogLine(kSpacerLine);
  LogUpdateCompleted(display_);
  return StageResult::kDone;
}

}  // namespace lumo
