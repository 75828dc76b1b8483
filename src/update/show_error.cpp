#include "update/show_error.h"

namespace lumo {
namespace {

// The first line for a code; the texts are the ones operators and their
// support notes already know, typos included.
const char* FirstLine(ResultCode code) {
  switch (code) {
    case kStageFailed:
      return "Error: Serial port is closed.";
    case -kPortOwnedByOther:
      return "Error: Serial port is already open.";
    case -kPortAlreadyOpen:
      return "Error: Serial port is already in use.";
    case -kPortWrongParameter:
      return "Error: Serial port wrong parameter.";
    case -kPortNotOpen:
      return "Error: Serial port not open";
    case -kPortNoDeviceAnswer:
      return "Error: Serial port no device answer.";
    case -kPortMaxBuffer:
      return "Error: Serial port max buffer error.";
    case -kPortTimeout:
      return "Error: Serial port time out error.";
    case -kPortReadFailed:
      return "Error: Serial port not read.";
    case -kPortFramingError:
      return "Error: Serial port frame error.";
    case -kPortOverrun:
      return "Error: Serial port over run error.";
    case -kPortQueueOverflow:
      return "Error: Serial port receive over error.";
    case -kPortParityError:
      return "Error: Serial port receive parity error.";
    case -kPortTransmitFull:
      return "Error: Serial port trasmit full error.";
    case kNmeaChecksumError:
      return "Error: NMEA parse checksum error.";
    default:
      return "Error: Serial port unknow error.";
  }
}

}  // namespace

void ShowError(OperatorDisplay& display, ResultCode code) {
  display.LogLine(FirstLine(code), Severity::kError);
  display.LogLine(kErrorCableHint, Severity::kError);
  display.LogLine(kErrorRecoverHint, Severity::kError);
}

}  // namespace lumo
