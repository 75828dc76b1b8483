// The one place where the run's doings and the protocols' failures become the
// operator's words: every line the update run, its stages and the wait for the
// bootloader write, and the texts of their progress line. ShowError writes a
// failure's three lines (what failed, then how to recover); StateLine is the
// line that closes every run that did not complete: where the instrument
// stands and what to do next. The texts are the ones operators and their
// support notes already know, typos and trailing spaces included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bootloader/medpic.h"
#include "common/operator_display.h"
#include "common/platform.h"
#include "instrument/instrumentlink.h"
#include "update/stage_result.h"

namespace lumo {

// The spacer line between message blocks.
inline constexpr char kSpacerLine[] = " ";

// --- Failures ----------------------------------------------------------------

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
// Logs it (a notice: the operator asked for it) and returns kAborted.
StageResult ShowAborted(OperatorDisplay& display);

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

// "Error: -12 verifying memory address: 000080" for the block at device
// `address` whose read-back differs from what was written.
std::string MismatchLine(std::int32_t address);

// --- The file stage ------------------------------------------------------------

inline constexpr char kFullUpdateLine[] = "Full firmware and resources update mode.";
// The file's name alone, after a line end: two rows of the log.
std::string ValidatingLine(const std::string& path);
inline constexpr char kValidFileLine[] = "Valid HEX file...";
inline constexpr char kDecodingLine[] = "Decoding HEX file...";
inline constexpr char kInvalidFileLine[] = "Invalid HEX file...";
// What an unforeseen failure below the run says.
std::string UnexpectedErrorLine(const char* what);
inline constexpr char kUnexpectedErrorLine[] = "Update stopped by an unexpected error.";

// --- The search and the connection -----------------------------------------------

inline constexpr char kDiscoveryLine[] = "Device discovery...";
// The search tries the first `searched` of the `offered` ports the system lists.
std::string SearchCutLine(std::size_t offered, std::size_t searched);
std::string SearchProgressText(const std::string& port);
std::string DeviceFoundLine(const std::string& port);
inline constexpr char kDiscoveryCancelledLine[] = "Device discovery cancelled.";
inline constexpr char kDeviceNotFoundLine[] = "Device not found. Please verify the connection cable.";
std::string TryToConnectLine(const std::string& port);
// The line other parts of the program (and operators' notes) look for.
inline constexpr char kConnectionErrorLine[] =
    "No device or connection error. Please verify connection cable or try to change "
    "communication port and speed.";
// The line that follows the connection error for a speed below the lowest
// usable one (run_request.h: LowestUsableSpeed).
std::string SpeedTooSlowLine(int speed);
// ... and for a port that would not take the speed setting.
std::string SpeedRefusedLine(int speed);

// --- The bootloader ----------------------------------------------------------------

std::string EchoingPortLine(const std::string& port);
// Where the bootloader was silent and the firmware answered (firmware_probe.h):
// the line that says so, then the instrument's own two hint lines (how it is
// set into programming mode).
std::vector<std::string> FirmwareRunsLines(const std::string& port, const std::string& version);
inline constexpr char kConnectedLine[] = "Connected to Velmira Lumo.";
inline constexpr char kUnknownDeviceLine[] = "Unknown device";
// An older bootloader's version, "Firmware boot ver.:2.10"; without one, the
// line ends at the colon.
std::string BootVersionLine(const std::optional<BootVersion>& version);
inline constexpr char kNotConnectedLine[] = "Not connected...";
inline constexpr char kBackupFailedLine[] = "Update not started: nothing was erased.";
inline constexpr char kErasingLine[] = "Erasing...";
inline constexpr char kErasedLine[] = "Device erasing finished.";
inline constexpr char kProgrammingLine[] = "Programming...";
inline constexpr char kProgrammedLine[] = "Device programming finished.";
inline constexpr char kVerifyErrorLine[] = "Verify error received...";
inline constexpr char kVerifyingLine[] = "Verifying...";
inline constexpr char kVerifyOkFailedLine[] = "Verify Ok command failed...";
inline constexpr char kVerifiedLine[] = "Device programming verified.";
inline constexpr char kPleaseWaitLine[] = "PLEASE WAIT. Do not disconnect the device.";

// The blocks' progress lines and the lines of a block that failed, for the
// block at device `address`.
std::string WritingBlockText(std::int32_t address);
std::string VerifyingBlockText(std::int32_t address);
std::string ReadingBlockText(std::int32_t address);
std::string ComparingBlockText(std::int32_t address);
std::string BlockDiffersLine(std::int32_t address);
std::string ShortReadLine(int bytes, std::int32_t address);

// --- The comparison and the copy -----------------------------------------------------

inline constexpr char kComparingLine[] = "Comparing...";
std::string MemoryMatchesLine(std::size_t blocks);
inline constexpr char kMemoryDiffersLine[] = "Device memory differs from the file.";
inline constexpr char kStaysInBootloaderLine[] =
    "The instrument stays in programming mode so that it can be updated.";
inline constexpr char kReadingLine[] = "Reading...";
inline constexpr char kNotReadLine[] = "Device memory not read: no file written.";
std::string CannotWriteLine(const std::string& path, const std::string& problem);
// `path`'s file name alone.
std::string MemoryReadLine(std::size_t blocks, const std::string& path);

// --- The instrument stage ------------------------------------------------------------

inline constexpr char kVersionCheckLine[] = "Resources version check... ";
std::string ModelFoundLine(const std::string& version);
inline constexpr char kNoVelmiraProtocolLine[] =
    "Unable to connect to device with Velmira protocol.";
inline constexpr char kNoResourceVersionLine[] = "Unable to read device resources version.";
inline constexpr char kResourcesCurrentLine[] = "Resources version OK. ";
inline constexpr char kResourcesProgrammingLine[] = "Resources programming...";
std::string ResourceProgressText(std::int32_t block, std::int32_t offset);
inline constexpr char kWriteFailedLine[] = "Failed to write device...";
inline constexpr char kResetFailedLine[] =
    "Unable to reset device please press up and down arrow to manual device reset.";
inline constexpr char kResourcesProgrammedLine[] = "Device resources programming finished.";
inline constexpr char kNoResourcesLine[] = "No resources to update.";
inline constexpr char kCompletedLine[] = "Update completed. Please disconnect your device.";
// The last line of every completed update.
inline constexpr char kClosingLine[] = "Now you can close Lumoloader.";
// The two lines that end a completed update.
void LogUpdateCompleted(OperatorDisplay& display);

// --- The wire trace --------------------------------------------------------------------

// The line for a trace that stopped taking lines: names the file and the reason.
std::string TraceStoppedLine(const std::string& path, const std::string& reason);

// --- The progress line during a wait (wait_progress.h) ---------------------------------

// What is awaited.
std::string BootloaderReplyWaitText(const std::string& port);
std::string EraseWaitText(const std::string& port);
inline constexpr char kRestartWaitText[] = "Waiting for the new firmware to start";
inline constexpr char kFirmwareAnswerWaitText[] = "Waiting for the new firmware to answer";
inline constexpr char kResetWaitText[] = "Waiting for the instrument to confirm its reset";
// "WHAT: 3 s of 7", and "WHAT: 9 s" past the most (a request sent again
// waits anew).
std::string WaitedText(const std::string& what, long long seconds, int most_seconds);
// "WHAT: 2 s left".
std::string LeftText(const std::string& what, long long seconds_left);

// --- Waiting for the bootloader (--wait), or for programming mode ------------------------

std::string WaitingLine(const std::string& port);
std::string ProgrammingModeWaitingLine(const std::string& port);
// The progress line's text after `seconds` of the wait.
std::string WaitingProgressText(const std::string& port, long long seconds);
std::string ProgrammingModeProgressText(long long seconds);
std::string AnswersLine(const std::string& port);
inline constexpr char kWaitCancelledLine[] = "Waiting for the instrument cancelled.";

}  // namespace lumo
