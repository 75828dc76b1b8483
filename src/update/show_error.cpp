/*
 * Holds the wording of what the operator reads during a run. Part of it logs directly: the
 * ShowError overloads turn a failed exchange into an error line with two hints, ShowState tells
 * where the instrument stands, and ShowAborted logs an Abort and hands back its result. The rest
 * builds and returns text for callers to log or show as progress. Nothing here keeps state, so the
 * functions can be called in any order, but some texts refer to lines logged before them.
 */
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
  // Takes both plain system error numbers and the kPort... codes. Only 1 has a text among the
  // system numbers; a new port code without a case here reads as unknown.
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

// Keeps the three lines of a port or reply error together and in order: what happened, then the
// cable hint, then the recovery hint.
void ShowLines(OperatorDisplay& display, const char* first_line) {
  display.LogLine(first_line, Severity::kError);
  display.LogLine(kErrorCableHint, Severity::kError);
  display.LogLine(kErrorRecoverHint, Severity::kError);
}

// A block's device address as the log has always shown it: six digits.
std::string Address(std::int32_t address) {
  return HexNumber(static_cast<std::uint32_t>(address), 6);
}

// Drops the folders: "fw/new.hex" gives "new.hex". A path that ends in a separator gives an empty
// name.
std::string FileName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

}  // namespace

// Starts from the unknown line and replaces it only for the two outcomes below. Others, such as a
// short read or an Abort, would read as unknown errors, so callers handle those before they call
// this.
void ShowError(OperatorDisplay& display, const BootloaderResult& result) {
  using Outcome = BootloaderResult::Outcome;
  const char* line = kUnknownErrorLine;
  if (result.Is(Outcome::kFrameFailed) &&
      result.frame.outcome == FrameResult::Outcome::kPortError) {
    line = PortErrorLine(result.frame.port_error);
  } else if (result.Is(Outcome::kRefused)) {
    // A refused request has no port error of its own and borrows the text for a wrong parameter.
    line = PortErrorLine(kPortWrongParameter);
  }
  ShowLines(display, line);
}

void ShowError(OperatorDisplay& display, const SentenceResult& result) {
  // Lists each outcome without a default, so a compiler that warns about unhandled enumerators can
  // point here when one is added.
  switch (result.outcome) {
    case SentenceResult::Outcome::kPortError:
      ShowLines(display, PortErrorLine(result.port_error));
      return;
    case SentenceResult::Outcome::kBadReply:
      ShowLines(display, "Error: NMEA parse checksum error.");
      return;
    // Neither is an error to explain. InstrumentStage returns on an Abort before calling this and
    // calls it only when the result is not Ok().
    case SentenceResult::Outcome::kReplied:
    case SentenceResult::Outcome::kAborted:
      break;
  }
  ShowLines(display, kUnknownErrorLine);
}

// Picks the text by how far the run got, then by why it stopped. The returned pointers are to
// string literals, so callers may keep them and must not free them.
const char* StateLine(StoppedAt point, StopCause cause) {
  const bool gone = cause == StopCause::kPortGone;
  switch (point) {
    case StoppedAt::kBeforeConnection:
      // Nothing was sent that changes the instrument, so here the cause decides the advice. A lost
      // port has no case of its own at this point and gets the general text.
      switch (cause) {
        case StopCause::kPortBusy:
          return "The instrument was not touched: another program holds the port. Close that "
                 "program, then start again.";
        case StopCause::kPortDenied:
          return "The instrument was not touched: this user may not open the port. Join the "
                 "group named above and log in again, then start again.";
        case StopCause::kNoPortPresent:
          return "The instrument was not touched: no serial port is present. Plug in the "
                 "instrument's cable, then start again.";
        case StopCause::kFirmwareRuns:
          return "The instrument was not touched: it runs its firmware. Set it into programming "
                 "mode, then start again.";
        default:
          return "The instrument was not touched. Check the cable or the file, then start again.";
      }
    case StoppedAt::kConnected:
      // From here on a lost port puts reconnecting the cable first.
      return gone ? "The instrument is unchanged. Reconnect the cable, then start again."
                  : "The instrument is unchanged. Start again.";
    case StoppedAt::kProgramming:
      return gone ? "The instrument's firmware is erased or partly written; the instrument stays "
                    "in programming mode and is not harmed. Reconnect the cable, then start the "
                    "update again."
                  : "The instrument's firmware is erased or partly written; the instrument stays "
                    "in programming mode and is not harmed. Start the update again without "
                    "disconnecting it.";
    // From verify-OK on the instrument runs its new firmware: a new update
    // needs it back in programming mode first.
    case StoppedAt::kRestart:
      return gone ? "The new firmware is written; the resources were not checked. Reconnect the "
                    "cable, set the instrument into programming mode, then run the update again."
                  : "The new firmware is written; the resources were not checked. Set the "
                    "instrument into programming mode, then run the update again.";
    case StoppedAt::kResources:
      // Asks for the full update because UpdateResources skips the writing when the versions
      // match. After a partial rewrite they may match already, and a normal run would then leave
      // the remaining records unwritten.
      return gone ? "The new firmware is written and the resources are partly rewritten (the "
                    "instrument may already report the new version). Reconnect the cable, set "
                    "the instrument into programming mode, then run the update again with "
                    "\"Force full firmware update\"."
                  : "The new firmware is written and the resources are partly rewritten (the "
                    "instrument may already report the new version). Set the instrument into "
                    "programming mode, then run the update again with \"Force full firmware "
                    "update\".";
    // The reset line above says how to reset the instrument by hand; after
    // an Abort or a lost port there is none above.
    case StoppedAt::kReset:
      // Tested before the cause below, since a lost port needs the cable advice as well as the
      // keys.
      if (gone) {
        return "Everything is written, but the instrument did not confirm its restart. Reconnect "
               "the cable and reset it by hand (press up and down arrow).";
      }
      // ResetDevice logs its reset line only for a failed reset, not for an Abort. The aborted
      // text therefore names the keys itself, and the other one may point to the line above.
      return cause == StopCause::kAborted
                 ? "Everything is written, but the instrument did not confirm its restart: reset "
                   "it by hand (press up and down arrow)."
                 : "Everything is written, but the instrument did not confirm its restart: reset "
                   "it by hand as the line above says.";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

// Relies on StoppedAt being declared in the order a run passes its points. Up to kConnected the
// firmware is unchanged and a notice is enough; later points are errors.
Severity StateSeverity(StoppedAt point) {
  return point <= StoppedAt::kConnected ? Severity::kNotice : Severity::kError;
}

void ShowState(OperatorDisplay& display, StoppedAt point, StopCause cause) {
  display.LogLine(StateLine(point, cause), StateSeverity(point));
}

// The platform is an argument and not a compile-time switch, so the lines for each system can be
// produced on any of them. The first line is common, and the platform adds one hint.
std::vector<std::string> NoPortPresentLines(Platform platform) {
  std::vector<std::string> lines = {"No serial port is present: plug in the instrument's cable."};
  switch (platform) {
    case Platform::kLinux:
      lines.push_back(
          "A USB serial adapter appears as /dev/ttyUSB0 or /dev/ttyACM0 (or a higher number) "
          "once it is plugged in.");
      break;
    case Platform::kMacOS:
      lines.push_back(
          "A USB serial adapter appears as /dev/cu.usbserial-... or /dev/cu.usbmodem... once it "
          "is plugged in.");
      break;
    case Platform::kWindows:
      lines.push_back(
          "If the cable is plugged in, the driver of its USB serial adapter may be missing: the "
          "Device Manager then shows the adapter without a COM port.");
      break;
  }
  return lines;
}

// ProgrammingLines hands this to its reporter as the line for a block that differs after writing.
// The number is fixed and does not depend on the failure.
std::string MismatchLine(std::int32_t address) {
  return "Error: " + std::to_string(kMismatchNumber) + " verifying memory address: " +
         Address(address);
}

// Returns kAborted so that a caller can log and leave in one statement. Call it once per Abort,
// where the Abort is noticed; callers further up only pass the result on, or the line would appear
// twice.
StageResult ShowAborted(OperatorDisplay& display) {
  display.LogLine(kAbortedLine, Severity::kNotice);
  return StageResult::kAborted;
}

// One log entry with a line break inside it, so a display must cope with "\r\n" within a line.
std::string ValidatingLine(const std::string& path) {
  return "Validating Velmira firmware HEX file: \r\n" + FileName(path);
}

// `what` must not be null, because it is appended as a C string.
std::string UnexpectedErrorLine(const char* what) {
  return std::string("Update stopped by an unexpected error: ") + what;
}

// Makes no comparison itself: the text is true only when `offered` is larger than `searched`.
std::string SearchCutLine(std::size_t offered, std::size_t searched) {
  return "The system lists " + std::to_string(offered) + " ports; only the first " +
         std::to_string(searched) + " are searched.";
}

std::string SearchProgressText(const std::string& port) { return "Connection search: " + port; }

std::string DeviceFoundLine(const std::string& port) { return "Device found connected to " + port; }

std::string TryToConnectLine(const std::string& port) { return "Try to connect to port " + port; }

// Takes the limit from the same function as Refusal, so the speed named here is the lowest one a
// request is accepted with.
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

// Ends with the same two hints as ShowLines, but returns the lines, leaving the severity to the
// caller.
std::vector<std::string> FirmwareRunsLines(const std::string& port, const std::string& version) {
  return {"The Lumo on " + port + " runs its firmware (version " + version +
              "); it must be in programming mode to be updated.",
          kErrorCableHint, kErrorRecoverHint};
}

// Version 1 and 4 gives "Firmware boot ver.:1.4". Without a version the label stands alone.
std::string BootVersionLine(const std::optional<BootVersion>& version) {
  std::string line = "Firmware boot ver.:";
  if (version) line += std::to_string(version->major) + "." + std::to_string(version->minor);
  return line;
}

// Used both as the progress text and as the error line when the write of that block fails.
// BlockReporter code passes it as a plain function pointer, so its signature must stay as it is.
std::string WritingBlockText(std::int32_t address) {
  return "Writing memory address: " + Address(address);
}

// Names the block whose read-back failed; the progress while programming keeps the writing text.
std::string VerifyingBlockText(std::int32_t address) {
  return "Verifying memory address: " + Address(address);
}

// Serves the copy's progress, and also the error line when reading a block fails, even during a
// comparison.
std::string ReadingBlockText(std::int32_t address) {
  return "Reading memory address: " + Address(address);
}

std::string ComparingBlockText(std::int32_t address) {
  return "Comparing memory address: " + Address(address);
}

// The comparison's counterpart of MismatchLine, handed to the reporter in the same way.
std::string BlockDiffersLine(std::int32_t address) {
  return "Memory differs from the file at address: " + Address(address);
}

// `bytes` is what arrived. The 256 is fixed text, so it has to change together with the block
// size.
std::string ShortReadLine(int bytes, std::int32_t address) {
  return "The instrument sent " + std::to_string(bytes) +
         " of 256 bytes from memory address: " + Address(address);
}

std::string MemoryMatchesLine(std::size_t blocks) {
  return "Device memory matches the file: " + std::to_string(blocks) + " blocks compared.";
}

// Shows the whole path, so the operator can see which folder refused the file. The full stop is
// added here, so `problem` should come without one.
std::string CannotWriteLine(const std::string& path, const std::string& problem) {
  return "Cannot write " + path + ": " + problem + ".";
}

// Gives only the file name, unlike the failure line above.
std::string MemoryReadLine(std::size_t blocks, const std::string& path) {
  return "Device memory read: " + std::to_string(blocks) + " blocks written to " + FileName(path);
}

std::string ModelFoundLine(const std::string& version) {
  return "Model found: Lumo  Version: " + version;
}

// Shows the block number as passed. WriteRecords passes it before the modulo, so it can differ
// from the number in the sentence.
std::string ResourceProgressText(std::int32_t block, std::int32_t offset) {
  return "Writing resource block: " + std::to_string(block) + " byte: " + std::to_string(offset);
}

// Called by the instrument stage only after the reset succeeded, so these lines never follow a
// failed update there.
void LogUpdateCompleted(OperatorDisplay& display) {
  display.LogLine(kCompletedLine);
  display.LogLine(kClosingLine);
}

std::string TraceStoppedLine(const std::string& path, const std::string& reason) {
  return "The trace file " + path + " cannot be written: " + reason +
         ". The trace stops here; the run goes on.";
}

// Also the start of WaitingProgressText, so a change of wording here shows in both.
std::string BootloaderReplyWaitText(const std::string& port) {
  return "Waiting for the instrument on " + port;
}

std::string EraseWaitText(const std::string& port) { return "Waiting for the erase on " + port; }

// With a limit of 10, 3 seconds gives "...: 3 s of 10" and 10 seconds still gives "...: 10 s of
// 10". At 12 seconds the limit is dropped, as "12 s of 10" would make no sense.
std::string WaitedText(const std::string& what, long long seconds, int most_seconds) {
  std::string text = what + ": " + std::to_string(seconds) + " s";
  if (seconds <= most_seconds) text += " of " + std::to_string(most_seconds);
  return text;
}

// Counts down, where WaitedText counts up. The caller must keep `seconds_left` from going below
// zero, since it is printed as it is.
std::string LeftText(const std::string& what, long long seconds_left) {
  return what + ": " + std::to_string(seconds_left) + " s left";
}

std::string WaitingLine(const std::string& port) {
  return "Waiting for the instrument's bootloader on " + port + "...";
}

std::string ProgrammingModeWaitingLine(const std::string& port) {
  return "Waiting for the instrument in programming mode on " + port + "...";
}

// Has no upper limit in its text, unlike WaitedText: port "COM3" after 7 seconds gives "Waiting
// for the instrument on COM3: 7 s".
std::string WaitingProgressText(const std::string& port, long long seconds) {
  return BootloaderReplyWaitText(port) + ": " + std::to_string(seconds) + " s";
}

// Leaves out the port, which ProgrammingModeWaitingLine names.
std::string ProgrammingModeProgressText(long long seconds) {
  return "Waiting for the instrument in programming mode: " + std::to_string(seconds) + " s";
}

std::string AnswersLine(const std::string& port) {
  return "The instrument answers on " + port + ".";
}

}  // namespace lumo
