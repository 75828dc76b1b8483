// One update run, from the chosen file to the closing message: file stage,
// port search and connection, the bootloader stages, the restart wait, the
// instrument stage, and a clean-up that every path goes through. The same run
// also compares the instrument with a file (Verify) or copies its memory into
// one (Read, and the backup before an update's erase); those stages live in
// memory_stages.cpp.
//
// The run knows no window: the front end asks for the file, clears its log
// and disables its commands before Run(), and enables them again after it.
// Expected failures end the run through the stages' StageResult. The
// unexpected ones (an unreadable file, a HEX field that is not hexadecimal,
// anything else thrown below) are caught at the top of Run(), told to the
// operator in the log, and the run still ends through the clean-up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "bootloader/bootloader_protocol.h"
#include "common/operator_display.h"
#include "common/output_file.h"
#include "common/run_control.h"
#include "firmware/hexfile.h"
#include "serial/serial_port.h"
#include "settings/port_choices.h"
#include "update/instrument_stage.h"
#include "update/run_timing.h"
#include "update/show_error.h"
#include "update/stage_result.h"

namespace lumo {

class Bootloader;

// What the run needs of the program that hosts it beyond the Operator display.
class RunHost : public OperatorDisplay {
 public:
  // The file at that path, read once (files/firmware_file_reader.h for the
  // system's files); throws HexFileError naming the file and the reason.
  virtual FirmwareFile ReadFirmwareFile(const std::string& path) = 0;
};

// How a run is to go. The port and the speed default to the operator's
// choices (PortChoices); the command line gives its own.
struct RunOptions {
  std::optional<std::string> port{};   // "Autosearch" or a port name
  std::optional<std::string> speed{};  // in bit/s, as the settings hold it
  // "Force full firmware update": every resource block is rewritten.
  bool full_update = false;
  // Run(): the memory is read into this file before anything is erased.
  OutputFile* backup = nullptr;
};

struct RunResult {
  // Run(): the update completed; Verify(): every block matched; Read(): the
  // copy was stored. Each also needs verify-OK to have gone through.
  bool completed = false;
  // Where the search found the instrument, when the run searched and found it.
  std::optional<std::string> found_port;
};

// How ConnectPort went.
struct Connection {
  enum class Outcome {
    kOpen,
    kSpeedNotANumber,  // refused before the port was touched
    kNotOpened,        // `open_error` tells why
    kSpeedRefused,     // the port would not take the speed: closed, nothing sent
    kAborted,          // Abort was set during the pauses: closed, nothing sent
  };
  Outcome outcome = Outcome::kOpen;
  int open_error = 0;  // the port's LastErrorCode after opening it
};

inline constexpr int kSearchSpeed = 9600;

// The log lines other parts of the program (and operators' notes) look for.
inline constexpr const char* kConnectionErrorLine =
    "No device or connection error. Please verify connection cable or try to change "
    "communication port and speed.";

// `text` as a speed in bit/s: decimal digits only, above 0 and within int;
// else nothing. (Speed 0 would hang up the line on a real adapter.)
std::optional<int> ParseSpeed(const std::string& text);

// The lowest speed at which the longest exchange crosses the line within the
// bootloader's reply time-out: a 256-byte block and a reply of the same size,
// every byte stuffed, 10 bits a byte. Below it an erased instrument's first
// read-back could never arrive. Every speed of the speed menu is above it.
int LowestUsableSpeed();
// The line that follows the connection error for a speed below that floor.
std::string SpeedTooSlowLine(int speed);

// The line that follows the connection error when the port would not take
// the speed setting.
std::string SpeedRefusedLine(const std::string& speed);

class UpdateRun {
 public:
  UpdateRun(SerialPort& port, RunHost& host, RunControl& control, PortChoices& choices,
            Timing timing = Timing{});

  // The update of the instrument with the firmware file at `file`.
  // Completed only when every block was written and read back equal,
  // verify-OK went through, the instrument stage was done and the instrument
  // reset. With a backup file, the memory is read into it before the erase,
  // and nothing is erased when the read or the store fails. A call while a
  // run is in progress does nothing and returns a run not completed.
  RunResult Run(const std::string& file, const RunOptions& options = {});
  // Compares the instrument's memory with the firmware file's blocks after
  // the same file stage, search, connection and identification as Run(),
  // and never writes or erases. Completed when every block matched and
  // verify-OK let the firmware run again; on a difference the instrument
  // is left in its bootloader, ready for an update.
  RunResult Verify(const std::string& file, const RunOptions& options = {});
  // Reads the whole program memory (the erase range) into an Intel HEX file,
  // stored into `file` (made ready by the caller before any port opens) only
  // when the read completed, then sends verify-OK. Completed when the file
  // was stored and verify-OK went through.
  RunResult Read(OutputFile& file, const RunOptions& options = {});

  bool Running() const { return running_; }

  // The file's image, as the last file stage decoded it.
  const FirmwareImage& Image() const { return image_; }

  // The stages, in the order the run calls them. Each writes its own lines;
  // a run that does not complete ends with the line for the point it
  // reached (show_error.h: StateLine).
  // The file the operator chose: checked and decoded.
  StageResult LoadFirmwareFile(const std::string& path);
  // The port where the instrument answered; nothing when none did or the
  // operator aborted the search.
  std::optional<std::string> DiscoverDevice();
  // Opens `port` at `speed` (a text as the settings hold it). Logs only the
  // attempt; the caller tells the operator how it went. Its two pauses end
  // early on Abort (kAborted).
  Connection ConnectPort(const std::string& port, const std::string& speed);
  StageResult IdentifyBootloader();
  StageResult EraseDevice();
  StageResult ProgramDevice();
  StageResult VerifyDevice();
  // Compares every program block of the image with the instrument's memory.
  StageResult CompareDevice();
  // Reads the program memory and stores the non-blank blocks into `file`.
  StageResult ReadDevice(OutputFile& file);
  void CloseConnection();

 private:
  // Runs `stages` with `options` inside the clean-up and the catch of
  // unexpected errors.
  RunResult Guarded(const RunOptions& options, void (UpdateRun::*stages)());
  void RunStages();
  void VerifyStages();
  void ReadStages();
  // The file stage (when there is a file), the search and the connection,
  // and the identification; true when the bootloader is ready for requests.
  bool ReachBootloader(const std::string* file);
  // ConnectPort to the run's port, then the connection error line (and how
  // to get access to the port, when that was what failed) if it did not open.
  bool Connect();
  StageResult InstrumentStageAfterRestart();
  // The start of a block stage: `line` logged; the bootloader it returns
  // ends a wait as soon as Abort is set.
  Bootloader AbortableStage(const char* line);
  // Notes that the run got as far as `point` (never back).
  void Reach(StoppedAt point);

  SerialPort& port_;
  RunHost& window_;
  RunControl& control_;
  PortChoices& choices_;
  Timing timing_;
  bool running_ = false;
  // What the run in progress was asked for, and how it has gone so far.
  const std::string* file_ = nullptr;
  OutputFile* read_file_ = nullptr;
  RunOptions options_;
  std::string com_port_;  // the port the run connects to: chosen, given or found
  RunResult result_;
  StoppedAt stopped_at_ = StoppedAt::kBeforeConnection;
  bool state_told_ = false;  // a stage's own lines already said where it stands
  FirmwareImage image_;
};

}  // namespace lumo
