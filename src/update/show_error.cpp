#include "update/show_error.h"

#include <filesystem>

#include "common/hex_digits.h"
#include "serial/result_code.h"
#include "update/run_request.h"

namespace lumo {
namespace {

constexpr const char* kUnknownErrorLine = "Error: Serial port unknow error.";

// The first line for a port that failed with `error` (its LastErrorCode);
// the texts are the ones operators and their support notes already know,
// typos included. Error 1 has always read as a closed port; any other
// system error is unknown.
const char* PortErrorLine(int error) {
  switch (error) {
    case 1:
      return "Error: Serial port is closed.";
    case kPortOwnedByOther:
      return "Error: Serial port is already open.";
    case kPortAlreadyOpen:
      return "Error: Serial port is already in use.";
    case kPortWrongParameter:
      return "Error: Serial port wrong parameter.";
    case kPortNotOpen:
      return "Error: Serial port not open";
    case kPortNoDeviceAnswer:
      return "Error: Serial port no device answer.";
    case kPortMaxBuffer:
      return "Error: Serial port max buffer error.";
    case kPortTimeout:
      return "Error: Serial port time out error.";
    case kPortReadFailed:
      return "Error: Serial port not read.";
    case kPortFramingError:
      return "Error: Serial port frame error.";
    case kPortOverrun:
      return "Error: Serial port over run error.";
    case kPortQueueOverflow:
      return "Error: Serial port receive over error.";
    case kPortParityError:
      return "Error: Serial port receive parity error.";
    case kPortTransmitFull:
      return "Error: Serial port trasmit full error.";
    default:
      return kUnknownErrorLine;
  }
}

// The number the mismatch line has always shown.
constexpr int kMismatchNumber = -12;

void ShowLines(OperatorDisplay& display, const char* first_line) {
  display.LogLine(first_line, Severity::kError);
  display.LogLine(kErrorCableHint, Severity::kError);
  display.LogLine(kErrorRecoverHint, Severity::kError);
}

// A block's device address as the log has always shown it: six digits.
std::string Address(std::int32_t address) {
  return HexNumber(static_cast<std::uint32_t>(address), 6);
}

std::string FileName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

}  // namespace

void ShowError(OperatorDisplay& display, const BootloaderResult& result) {
  using Outcome = BootloaderResult::Outcome;
  const char* line = kUnknownErrorLine;
  if (result.Is(Outcome::kFrameFailed) &&
      result.frame.outcome == FrameResult::Outcome::kPortError) {
    line = PortErrorLine(result.frame.port_error);
  } else if (result.Is(Outcome::kRefused)) {
    line = PortErrorLine(kPortWrongParameter);
  }
  ShowLines(display, line);
}

void ShowError(OperatorDisplay& display, const SentenceResult& result) {
  switch (result.outcome) {
    case SentenceResult::Outcome::kPortError:
      ShowLines(display, PortErrorLine(result.port_error));
      return;
    case SentenceResult::Outcome::kBadReply:
      ShowLines(display, "Error: NMEA parse checksum error.");
      return;
    case SentenceResult::Outcome::kReplied:
    case SentenceResult::Outcome::kAborted:
      break;
  }
  ShowLines(display, kUnknownErrorLine);
}

const char* StateLine(StoppedAt point) {
  switch (point) {
    case StoppedAt::kBeforeConnection:
      return "The instrument was not touched. Check the cable or the file, then start again.";
    case StoppedAt::kConnected:
      return "The instrument is unchanged. Start again.";
    case StoppedAt::kProgramming:
      return "The instrument's firmware is erased or partly written; the instrument stays in "
             "programming mode and is not harmed. Start the update again without disconnecting "
             "it.";
    case StoppedAt::kRestart:
      return "The new firmware is written; the resources were not checked. Run the update again.";
    case StoppedAt::kResources:
      return "The new firmware is written and the resources are partly rewritten (the instrument "
             "may already report the new version). Run the update again with \"Force full "
             "firmware update\".";
    case StoppedAt::kReset:
      return "Everything is written, but the instrument did not confirm its restart. Switch it "
             "off and on.";
  }
  return "";
}

Severity StateSeverity(StoppedAt point) {
  return point <= StoppedAt::kConnected ? Severity::kNotice : Severity::kError;
}

void ShowState(OperatorDisplay& display, StoppedAt point) {
  display.LogLine(StateLine(point), StateSeverity(point));
}

std::string MismatchLine(std::int32_t address) {
  return "Error: " + std::to_string(kMismatchNumber) + " verifying memory address: " +
         Address(address);
}

StageResult ShowAborted(OperatorDisplay& display) {
  display.LogLine(kAbortedLine, Severity::kNotice);
  return StageResult::kAborted;
}

std::string ValidatingLine(const std::string& path) {
  return "Validating Velmira firmware HEX file: \r\n" + FileName(path);
}

std::string UnexpectedErrorLine(const char* what) {
  return std::string("Update stopped by an unexpected error: ") + what;
}

std::string SearchCutLine(std::size_t offered, std::size_t searched) {
  return "The system lists " + std::to_string(offered) + " ports; only the first " +
         std::to_string(searched) + " are searched.";
}

std::string SearchProgressText(const std::string& port) { return "Connection search: " + port; }

std::string DeviceFoundLine(const std::string& port) { return "Device found connected to " + port; }

std::string TryToConnectLine(const std::string& port) { return "Try to connect to port " + port; }

std::string SpeedTooSlowLine(int speed) {
  return "The speed " + std::to_string(speed) + " bit/s is too slow: the instrument's replies " +
         "cannot arrive in time below " + std::to_string(LowestUsableSpeed()) + " bit/s.";
}

std::string SpeedRefusedLine(int speed) {
  return "The port cannot be set to " + std::to_string(speed) + " bit/s.";
}

std::string EchoingPortLine(const std::string& port) {
  return "The device on " + port + " sends back what it is sent: it is not a Lumo bootloader.";
}

std::string BootVersionLine(const std::optional<BootVersion>& version) {
  std::string line = "Firmware boot ver.:";
  if (version) line += std::to_string(version->major) + "." + std::to_string(version->minor);
  return line;
}

std::string WritingBlockText(std::int32_t address) {
  return "Writing memory address: " + Address(address);
}

std::string VerifyingBlockText(std::int32_t address) {
  return "Verifying memory address: " + Address(address);
}

std::string ReadingBlockText(std::int32_t address) {
  return "Reading memory address: " + Address(address);
}

std::string ComparingBlockText(std::int32_t address) {
  return "Comparing memory address: " + Address(address);
}

std::string BlockDiffersLine(std::int32_t address) {
  return "Memory differs from the file at address: " + Address(address);
}

std::string ShortReadLine(int bytes, std::int32_t address) {
  return "The instrument sent " + std::to_string(bytes) +
         " of 256 bytes from memory address: " + Address(address);
}

std::string MemoryMatchesLine(std::size_t blocks) {
  return "Device memory matches the file: " + std::to_string(blocks) + " blocks compared.";
}

std::string CannotWriteLine(const std::string& path, const std::string& problem) {
  return "Cannot write " + path + ": " + problem + ".";
}

std::string MemoryReadLine(std::size_t blocks, const std::string& path) {
  return "Device memory read: " + std::to_string(blocks) + " blocks written to " + FileName(path);
}

std::string ModelFoundLine(const std::string& version) {
  return "Model found: Lumo  Version: " + version;
}

std::string ResourceProgressText(std::int32_t block, std::int32_t offset) {
  return "Writing resource block: " + std::to_string(block) + " byte: " + std::to_string(offset);
}

void LogUpdateCompleted(OperatorDisplay& display) {
  display.LogLine(kCompletedLine);
  display.LogLine(kClosingLine);
}

std::string TraceStoppedLine(const std::string& path, const std::string& reason) {
  return "The trace file " + path + " cannot be written: " + reason +
         ". The trace stops here; the run goes on.";
}

std::string WaitingLine(const std::string& port) {
  return "Waiting for the instrument's bootloader on " + port + "...";
}

std::string WaitingProgressText(const std::string& port) { return "Waiting for " + port; }

std::string AnswersLine(const std::string& port) {
  return "The instrument answers on " + port + ".";
}

}  // namespace lumo
