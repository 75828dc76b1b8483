// The one place where the protocols' failures become the operator's words:
// ShowError's three log lines (what failed, then how to recover), the line
// for a block whose read-back differs, and the line that closes every run
// that did not complete: where the instrument stands and what to do next.
#pragma once

#include <string>
#include <vector>

#include "bootloader/medpic.h"
#include "common/operator_display.h"
#include "common/platform.h"
#include "instrument/instrumentlink.h"

namespace lumo {

// The two lines after the first one, the same for every failure.
inline constexpr char kErrorCableHint[] =
    "Please verify connection cable and set the instrument into firmware programming mode.";
inline constexpr char kErrorRecoverHint[] =
    "To recover the instrument from communication error occurred during firmware updating, "
    "press up and down arrows for four seconds and retry.";

void ShowError(OperatorDisplay& display, const BootloaderResult& result);
void ShowError(OperatorDisplay& display, const SentenceResult& result);

// The line of every stage that stops on the operator's Abort.
inline constexpr char kAbortedLine[] = "Operation aborted...";

// How far a run that did not complete got with the instrument, in the order a
// run passes these points.
enum class StoppedAt {
  kBeforeConnection,  // before the port was opened, or in the search
  kConnected,         // connected, nothing erased yet
  kProgramming,       // in the erase, the programming or the verify
  kRestart,           // after verify-OK, before the new firmware answered
  kResources,         // while the resource records were being rewritten
  kReset,             // the reset sent, its reply not received
};

// What stopped the run, where that changes the advice: the state line then
// names the cause and what to do about it.
enum class StopCause {
  kOther,
  kPortBusy,       // another program holds the port
  kPortDenied,     // this user may not open the port
  kNoPortPresent,  // the search had no port it could open
  kFirmwareRuns,   // the instrument answered with its firmware, not its bootloader
  kPortGone,       // the port went away during the run (the cable pulled)
  kAborted,        // the operator's Abort
};

// The closing line for a run that stopped at `point`; a different line for
// every point, and for every cause that changes what the operator does.
// Each agrees with the lines above it: the instrument's own recovery is told
// by ShowError's hint lines and the reset line, which these never contradict.
const char* StateLine(StoppedAt point, StopCause cause = StopCause::kOther);
// Its severity: a notice while the instrument is as it was (a retry is all it
// takes), an error once its memory was touched (it needs the operator before
// it can be used again).
Severity StateSeverity(StoppedAt point);
// Logs that line with its severity.
void ShowState(OperatorDisplay& display, StoppedAt point, StopCause cause = StopCause::kOther);

// The search had no port it could open: the lines that say so, with the
// names a USB serial adapter takes on `platform` (on Windows, that its
// driver may be missing). They come before "Device not found...".
std::vector<std::string> NoPortPresentLines(Platform platform);

// "Error: -12 verifying memory address: 000080" for the block at `address`
// (six hexadecimal digits) whose read-back differs from what was written.
std::string MismatchLine(const std::string& address);

}  // namespace lumo
