#include "update/show_error.h"

#include "serial/result_code.h"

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

std::string MismatchLine(const std::string& address) {
  return "Error: " + std::to_string(kMismatchNumber) + " verifying memory address: " + address;
}

}  // namespace lumo
