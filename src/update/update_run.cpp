#include "update/update_run.h"

#include <exception>
#include <filesystem>
#include <limits>
#include <utility>

#include "bootloader/medpic.h"
#include "bootloader/medpic_frames.h"
#include "serial/port_access.h"
#include "update/block_lines.h"
#include "update/instrument_stage.h"
#include "update/show_error.h"

namespace lumo {
namespace {

constexpr const char* kInvalidFileLine = "Invalid HEX file...";

// Decimal digits only, within int; nothing for anything else.
std::optional<int> ParseDecimal(const std::string& text) {
  if (text.empty()) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<int>::max()) return std::nullopt;
  }
  return static_cast<int>(value);
}

// The bootloader version's minor part: the second run of characters other
// than "." read as a decimal number; nothing when there is none.
std::optional<int> BootMinor(const std::string& version) {
  std::size_t first = version.find_first_not_of('.');
  if (first == std::string::npos) return std::nullopt;
  std::size_t gap = version.find('.', first);
  if (gap == std::string::npos) return std::nullopt;
  std::size_t second = version.find_first_not_of('.', gap);
  if (second == std::string::npos) return std::nullopt;
  std::size_t end = version.find('.', second);
  return ParseDecimal(version.substr(second, end == std::string::npos ? end : end - second));
}

std::string EchoingPortLine(const std::string& port) {
  return "The device on " + port + " sends back what it is sent: it is not a Lumo bootloader.";
}

}  // namespace

std::optional<int> ParseSpeed(const std::string& text) {
  std::optional<int> speed = ParseDecimal(text);
  if (speed && *speed == 0) return std::nullopt;
  return speed;
}

int LowestUsableSpeed() {
  constexpr long long kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
  constexpr long long kBits = 2 * static_cast<long long>(kMaxEncodedFrame) * kBitsPerByte;
  const long long timeout_ms = kFrameByteTimeoutMs;
  return static_cast<int>((kBits * 1000 + timeout_ms - 1) / timeout_ms);
}

std::string SpeedTooSlowLine(int speed) {
  return "The speed " + std::to_string(speed) + " bit/s is too slow: the instrument's replies " +
         "cannot arrive in time below " + std::to_string(LowestUsableSpeed()) + " bit/s.";
}

std::string SpeedRefusedLine(const std::string& speed) {
  return "The port cannot be set to " + speed + " bit/s.";
}

UpdateRun::UpdateRun(SerialPort& port, RunHost& host, RunControl& control, PortChoices& choices,
                     Timing timing)
    : port_(port), window_(host), control_(control), choices_(choices), timing_(timing) {}

RunResult UpdateRun::Run(const std::string& file, const RunOptions& options) {
  if (running_) return {};
  file_ = &file;
  return Guarded(options, &UpdateRun::RunStages);
}

RunResult UpdateRun::Verify(const std::string& file, const RunOptions& options) {
  if (running_) return {};
  file_ = &file;
  return Guarded(options, &UpdateRun::VerifyStages);
}

RunResult UpdateRun::Read(OutputFile& file, const RunOptions& options) {
  if (running_) return {};
  read_file_ = &file;
  return Guarded(options, &UpdateRun::ReadStages);
}

RunResult UpdateRun::Guarded(const RunOptions& options, void (UpdateRun::*stages)()) {
  // Whatever happens below, the run leaves the port closed, the progress
  // row empty, Abort no longer offered and what it was asked for forgotten.
  class CleanUp {
   public:
    explicit CleanUp(UpdateRun& run) : run_(run) {}
    CleanUp(const CleanUp&) = delete;
    CleanUp& operator=(const CleanUp&) = delete;
    ~CleanUp() {
      if (run_.port_.PortIsOpen()) run_.port_.ClosePort();
      run_.window_.ClearProgress();
      run_.control_.OfferAbort(false);
      run_.file_ = nullptr;
      run_.read_file_ = nullptr;
      run_.options_ = {};
      run_.running_ = false;
    }

   private:
    UpdateRun& run_;
  };

  options_ = options;
  com_port_ = options.port.value_or(choices_.ComPort());
  result_ = {};
  stopped_at_ = StoppedAt::kBeforeConnection;
  state_told_ = false;
  running_ = true;
  {
    CleanUp clean_up(*this);
    try {
      (this->*stages)();
    } catch (const HexFileError& error) {
      window_.LogLine(error.what(), Severity::kError);
      window_.LogLine(kInvalidFileLine, Severity::kError);
    } catch (const std::exception& error) {
      window_.LogLine(std::string("Update stopped by an unexpected error: ") + error.what(),
                      Severity::kError);
    } catch (...) {
      window_.LogLine("Update stopped by an unexpected error.", Severity::kError);
    }
  }
  // The last line of a run that did not complete, whatever ended it: where
  // the instrument stands and what the operator does next.
  if (!result_.completed && !state_told_) ShowState(window_, stopped_at_);
  return result_;
}

void UpdateRun::Reach(StoppedAt point) {
  if (point > stopped_at_) stopped_at_ = point;
}

bool UpdateRun::ReachBootloader(const std::string* file) {
  if (file != nullptr) {
    if (options_.full_update) window_.LogLine("Full firmware and resources update mode.");
    if (LoadFirmwareFile(*file) != StageResult::kDone) return false;
  }
  // From the search on, every wait of the run watches for Abort, and the
  // front end offers it until the clean-up.
  control_.ClearAbort();
  control_.OfferAbort(true);
  if (com_port_ == kAutosearch) {
    result_.found_port = DiscoverDevice();
    if (!result_.found_port) return false;
    com_port_ = *result_.found_port;
  }
  if (!Connect()) return false;
  return IdentifyBootloader() == StageResult::kDone;
}

void UpdateRun::RunStages() {
  if (!ReachBootloader(file_)) return;
  // Nothing is erased unless the copy of the old firmware is complete.
  if (options_.backup != nullptr && ReadDevice(*options_.backup) != StageResult::kDone) {
    window_.LogLine("Update not started: nothing was erased.", Severity::kError);
    return;
  }
  if (EraseDevice() != StageResult::kDone) return;
  if (ProgramDevice() != StageResult::kDone) return;
  if (VerifyDevice() != StageResult::kDone) return;
  Reach(StoppedAt::kRestart);

  // The bootloader starts the new firmware; nothing answers until it runs.
  window_.LogLine("PLEASE WAIT. Do not disconnect the device.");
  window_.LogLine(" ");
  if (!control_.WaitUnlessAborted(timing_.restart_wait_ms)) {
    window_.LogLine(kAbortedLine, Severity::kNotice);
    return;
  }

  if (!Connect()) return;
  result_.completed = InstrumentStageAfterRestart() == StageResult::kDone;
}

bool UpdateRun::Connect() {
  const std::string speed_text = options_.speed.value_or(choices_.BaudRate());
  // Refused before the port opens: at such a speed the instrument could be
  // erased and then never read back.
  if (std::optional<int> speed = ParseSpeed(speed_text); speed && *speed < LowestUsableSpeed()) {
    window_.LogLine(kConnectionErrorLine, Severity::kError);
    window_.LogLine(SpeedTooSlowLine(*speed), Severity::kError);
    return false;
  }
  const Connection connection = ConnectPort(com_port_, speed_text);
  if (connection.outcome == Connection::Outcome::kOpen) {
    Reach(StoppedAt::kConnected);
    return true;
  }
  if (connection.outcome == Connection::Outcome::kAborted) {
    window_.LogLine(kAbortedLine, Severity::kNotice);
    return false;
  }
  window_.LogLine(kConnectionErrorLine, Severity::kError);
  if (connection.outcome == Connection::Outcome::kSpeedRefused) {
    window_.LogLine(SpeedRefusedLine(speed_text), Severity::kError);
  } else if (connection.outcome == Connection::Outcome::kNotOpened) {
    if (IsPortAccessDenied(connection.open_error)) {
      window_.LogLine(PortAccessHint(com_port_), Severity::kError);
    } else if (connection.open_error == kPortOwnedByOther) {
      for (const std::string& line : port_.DescribeHolder(com_port_)) {
        window_.LogLine(line, Severity::kError);
      }
    }
  }
  return false;
}

StageResult UpdateRun::LoadFirmwareFile(const std::string& path) {
  window_.LogLine("Validating Velmira firmware HEX file: \r\n" +
                  std::filesystem::path(path).filename().string());
  window_.LogLine(" ");

  // One read for the check and the decoding, so the file decoded is the
  // file checked; a path that is no regular file, or far too large, is
  // refused here (HexFileError) before anything else happens.
  const FirmwareFile file = window_.ReadFirmwareFile(path);
  std::string refusal;
  if (CheckHexFile(file, &refusal) != HexCheck::kValid) {
    window_.LogLine(kInvalidFileLine, Severity::kError);
    window_.LogLine(refusal, Severity::kError);
    return StageResult::kFailed;
  }
  window_.LogLine("Valid HEX file...");
  window_.LogLine("Decoding HEX file...");
  const FileRefusals refusals = DecodeHexFile(file, image_, [this] { control_.PumpEvents(); });
  if (!refusals.empty()) {
    window_.LogLine(refusals.front(), Severity::kError);
    window_.LogLine(kInvalidFileLine, Severity::kError);
    return StageResult::kFailed;
  }
  return StageResult::kDone;
}

std::optional<std::string> UpdateRun::DiscoverDevice() {
  window_.LogLine("Device discovery...");
  choices_.BuildPortMenu();
  const std::size_t searched = choices_.SearchPorts().size();
  if (choices_.OfferedPorts() > searched) {
    window_.LogLine("The system lists " + std::to_string(choices_.OfferedPorts()) +
                        " ports; only the first " + std::to_string(searched) + " are searched.",
                    Severity::kNotice);
  }
  // A port may stay silent or talk without answering for the whole reply
  // time: the wait itself watches for Abort.
  Bootloader bootloader(port_, control_, timing_.frame_byte_timeout_ms);
  auto cancelled = [this](const BootloaderResult& id = {}) {
    control_.PumpEvents();
    if (!id.Is(BootloaderResult::Outcome::kAborted) && !control_.Aborted()) return false;
    window_.LogLine("Device discovery cancelled.", Severity::kNotice);
    return true;
  };
  std::optional<std::string> found, denied_port, busy_port;
  for (const std::string& caption : choices_.SearchPorts()) {
    if (cancelled()) break;
    window_.ShowProgress({ProgressStage::kSearch, "Connection search: " + caption, 0, 0});
    port_.OpenPort(caption);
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
        port_.ClosePort();
        break;
      }
      if (id == BootloaderResult::Value(kDeviceIdentity)) {
        window_.LogLine("Device found connected to " + caption);
        found = caption;
        port_.ClosePort();
        break;
      }
    }
    port_.ClosePort();
  }
  window_.ClearProgress();  // the search is over, found or not

  if (!found) {
    window_.LogLine("Device not found. Please verify the connection cable.", Severity::kError);
    if (denied_port) window_.LogLine(PortAccessHint(*denied_port), Severity::kError);
    if (busy_port) {
      for (const std::string& line : port_.DescribeHolder(*busy_port)) {
        window_.LogLine(line, Severity::kError);
      }
    }
  }
  return found;
}

Connection UpdateRun::ConnectPort(const std::string& port, const std::string& speed_text) {
  // A hand-edited settings file may hold anything: such a speed never
  // reaches the port.
  const std::optional<int> speed = ParseSpeed(speed_text);
  if (!speed) return {Connection::Outcome::kSpeedNotANumber};

  if (!control_.WaitUnlessAborted(timing_.port_pause_ms)) return {Connection::Outcome::kAborted};
  if (port_.PortIsOpen()) port_.ClosePort();
  port_.OpenPort(port);
  Connection connection{Connection::Outcome::kOpen, port_.LastErrorCode()};
  port_.ConfigurePort(*speed);
  // The calls below would clear the failure, and the run would go on at
  // whatever speed the port was left at: a port that refuses the speed is
  // closed here, before anything is sent.
  if (port_.PortIsOpen() && port_.LastErrorCode() != 0) {
    connection.outcome = Connection::Outcome::kSpeedRefused;
    port_.ClosePort();
  }
  port_.SetDeadlockTimeout(timing_.deadlock_timeout_ms);
  window_.LogLine("Try to connect to port " + port);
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
  const BootloaderResult id = bootloader.ReadDeviceId();
  std::string version;
  // After an echo the instrument's own reply may still be on its way: no
  // further request goes out; nor after an Abort.
  const BootloaderResult version_result = id.Is(Outcome::kEchoedRequest) || id.Is(Outcome::kAborted)
                                              ? id
                                              : bootloader.ReadBootVersion(version);
  if (version_result.Is(Outcome::kAborted)) {
    window_.LogLine(kAbortedLine, Severity::kNotice);
    return StageResult::kAborted;
  }

  if (version_result.Is(Outcome::kEchoedRequest)) {
    window_.LogLine(EchoingPortLine(com_port_), Severity::kError);
    CloseConnection();
    return StageResult::kFailed;
  }
  if (!id.Ok() || !version_result.Ok()) {
    ShowError(window_, !id.Ok() ? id : version_result);
    CloseConnection();
    return StageResult::kFailed;
  }
  if (id.value == kDeviceIdentity && BootMinor(version) == kLumoBootMinor) {
    window_.LogLine("Connected to Velmira Lumo.");
    window_.LogLine(" ");
    return StageResult::kDone;
  }
  if (id.value > 0 && id.value != kDeviceIdentity) {
    window_.LogLine("Unknown device", Severity::kError);
    CloseConnection();
    return StageResult::kFailed;
  }
  // An older bootloader of the instrument, or one that does not report its
  // identity: the version text is shown and the update goes on.
  if (version.empty() || version.front() != '.') {
    window_.LogLine("Firmware boot ver.:" + version);
    window_.LogLine(" ");
    return StageResult::kDone;
  }
  window_.LogLine("Unknown device");
  CloseConnection();
  return StageResult::kFailed;
}

StageResult UpdateRun::EraseDevice() {
  Bootloader bootloader = AbortableStage("Erasing...");
  // An Abort seen before the first erase request leaves the memory as it was.
  control_.PumpEvents();
  if (!control_.Aborted()) Reach(StoppedAt::kProgramming);
  const BootloaderResult erased = bootloader.EraseRange(EraseStart, EraseEnd);
  StageResult result = StageResult::kFailed;
  if (erased.Is(BootloaderResult::Outcome::kAborted)) {
    window_.LogLine(kAbortedLine, Severity::kNotice);
    result = StageResult::kAborted;
  } else if (erased.Ok()) {
    window_.LogLine("Device erasing finished.");
    window_.LogLine(" ");
    result = StageResult::kDone;
  } else {
    ShowError(window_, erased);
  }
  return result;
}

StageResult UpdateRun::ProgramDevice() {
  Bootloader bootloader = AbortableStage("Programming...");
  const BootloaderResult programmed =
      bootloader.ProgramBlocks(image_.program, ProgrammingLines(window_));
  switch (programmed.outcome) {
    case BootloaderResult::Outcome::kOk:
      window_.LogLine("Device programming finished.");
      window_.LogLine(" ");
      return StageResult::kDone;
    case BootloaderResult::Outcome::kVerifyFailed:
      window_.LogLine("Verify error received...", Severity::kError);
      return StageResult::kVerifyFailed;
    case BootloaderResult::Outcome::kAborted:
      window_.LogLine(kAbortedLine, Severity::kNotice);
      return StageResult::kAborted;
    default:
      ShowError(window_, programmed);
      return StageResult::kFailed;
  }
}

StageResult UpdateRun::VerifyDevice() {
  window_.LogLine("Verifying...");
  Bootloader bootloader(port_, control_, timing_.frame_byte_timeout_ms);
  const BootloaderResult verified = bootloader.SendVerifyOk();
  if (verified.Is(BootloaderResult::Outcome::kAborted)) {
    window_.LogLine(kAbortedLine, Severity::kNotice);
    return StageResult::kAborted;
  }
  if (!verified.Ok()) {
    window_.LogLine("Verify Ok command failed...", Severity::kError);
    return StageResult::kFailed;
  }
  window_.LogLine("Device programming verified.");
  window_.LogLine(" ");
  window_.ClearProgress();
  return StageResult::kDone;
}

Bootloader UpdateRun::AbortableStage(const char* line) {
  window_.LogLine(line);
  return Bootloader(port_, control_, timing_.frame_byte_timeout_ms);
}

void UpdateRun::CloseConnection() {
  if (port_.PortIsOpen()) port_.ClosePort();
  window_.LogLine("Not connected...", Severity::kError);
}

StageResult UpdateRun::InstrumentStageAfterRestart() {
  InstrumentStage stage(port_, window_, control_, timing_);
  if (!image_.resources.empty()) {
    const StageResult result = stage.UpdateResources(image_.resources, options_.full_update);
    Reach(stage.Reached());
    return result;
  }
  const StageResult reset = stage.ResetDevice();
  Reach(stage.Reached());
  if (reset != StageResult::kDone) return reset;
  window_.LogLine(" ");
  window_.LogLine("No resources to update.");
  window_.LogLine(" ");
  LogUpdateCompleted(window_);
  return StageResult::kDone;
}

}  // namespace lumo
