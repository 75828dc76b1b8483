// One update run, from Start to the closing message: file stage, port search
// and connection, the bootloader stages, the restart wait, the instrument
// stage, and a clean-up that every path goes through. The same run also
// compares the instrument with a file (Verify) or copies its memory into one
// (Read, and the backup before an update's erase); those stages live in
// memory_stages.cpp.
//
// Expected failures end the run through the stages' Result codes. The
// unexpected ones (an unreadable file, a HEX field that is not hexadecimal, a
// speed setting that is not a number, anything else thrown below) are caught
// at the top of Run(), told to the operator in the log, and the run still
// ends through the clean-up.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "bootloader/bootloader_protocol.h"
#include "common/operator_display.h"
#include "common/output_file.h"
#include "common/result_code.h"
#include "common/run_control.h"
#include "common/timing.h"
#include "firmware/hexfile.h"
#include "serial/port_choices.h"
#include "serial/serial_port.h"
#include "update/instrument_stage.h"

namespace lumo {

class Bootloader;

// The four commands a run disables while it runs.
enum class Command { kStart, kSetCom, kSetSpeed, kClose };

// What the run needs of its window beyond the Operator display.
class RunWindow : public OperatorDisplay {
 public:
  virtual void ClearLog() = 0;
  virtual void SetCommandEnabled(Command command, bool enabled) = 0;
  virtual void SetAbortVisible(bool visible) = 0;
  // The firmware file's path, or nothing when the operator cancels.
  virtual std::optional<std::string> AskFirmwareFile() = 0;
  // The file at that path, read once (files/firmware_file_reader.h for the
  // system's files); throws HexFileError naming the file and the reason.
  virtual FirmwareFile ReadFirmwareFile(const std::string& path) = 0;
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

// Raised by ConnectPort when the speed setting is not a positive decimal number.
class SpeedSettingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class UpdateRun {
 public:
  UpdateRun(SerialPort& port, RunWindow& window, RunControl& control, PortChoices& choices,
            Timing timing = Timing{});

  // The Start command. Returns true only when the update completed: every
  // block written and read back equal, verify-OK, the instrument stage done
  // and the instrument reset. A call while a run is in progress does nothing
  // and returns false.
  bool Run();
  // Compares the instrument's memory with the firmware file's blocks after
  // the same file stage, search, connection and identification as Run(),
  // and never writes or erases. Returns true when every block matched and
  // verify-OK let the firmware run again; on a difference the instrument
  // is left in its bootloader, ready for an update.
  bool Verify();
  // Reads the whole program memory (the erase range) into an Intel HEX file,
  // stored into `file` (made ready by the caller before any port opens) only
  // when the read completed, then sends verify-OK. True when the file was
  // stored and verify-OK went through.
  bool Read(OutputFile& file);
  // With a file, Run() reads the memory into it before erasing and goes no
  // further when the read or the store fails: the copy is on the disk
  // before the erase starts.
  void SetBackupFile(OutputFile* file) { backup_file_ = file; }

  // Set by the confirmed "Force full firmware update"; cleared by every run.
  void SetFullUpdate(bool full) { full_update_ = full; }
  bool FullUpdate() const { return full_update_; }
  bool Running() const { return running_; }

  // The file's image, as the last file stage decoded it.
  const FirmwareImage& Image() const { return image_; }

  // The stages, in the order the run calls them. Each writes its own lines.
  // The file the operator chose: checked and decoded.
  ResultCode LoadFirmwareFile(const std::string& path);
  ResultCode DiscoverDevice();
  // No result: the caller tests PortIsOpen(). Throws SpeedSettingError
  // (before touching the port) when the speed setting is not a number. A
  // speed the port does not take leaves it closed, nothing sent.
  void ConnectPort();
  ResultCode IdentifyBootloader();
  ResultCode EraseDevice();
  ResultCode ProgramDevice();
  ResultCode VerifyDevice();
  // Compares every program block of the image with the instrument's memory.
  ResultCode CompareDevice();
  // Reads the program memory and stores the non-blank blocks into `file`.
  ResultCode ReadDevice(OutputFile& file);
  void CloseConnection();

 private:
  // Runs `stages` inside the clean-up and the catch of unexpected errors.
  void Guarded(void (UpdateRun::*stages)());
  void RunStages();
  void VerifyStages();
  void ReadStages();
  // The file stage (when `with_file`), the search and the connection, and
  // the identification; true when the bootloader is ready for requests.
  bool ReachBootloader(bool with_file);
  // ConnectPort, then the connection error line (and how to get access to
  // the port, when that was what failed) if the port did not open.
  bool Connect();
  ResultCode InstrumentStageAfterRestart();
  // The start of a stage that shows Abort: Abort cleared and shown, `line`
  // logged; the bootloader it returns ends a wait as soon as Abort is set.
  Bootloader AbortableStage(const char* line);

  SerialPort& port_;
  RunWindow& window_;
  RunControl& control_;
  PortChoices& choices_;
  Timing timing_;
  bool full_update_ = false;
  bool running_ = false;
  bool succeeded_ = false;  // the stages ended well
  OutputFile* backup_file_ = nullptr;
  OutputFile* read_file_ = nullptr;
  int open_error_ = 0;          // LastErrorCode of the last OpenPort of ConnectPort
  bool speed_refused_ = false;  // the last ConnectPort's speed was not taken
  FirmwareImage image_;
};

}  // namespace lumo
