// One update run, from the chosen file to the closing message: file stage,
// port search and connection, the bootloader stages, the restart wait, the
// instrument stage, and a clean-up that every path goes through. The same run
// also compares the instrument with a file (Verify) or copies its memory into
// one (Read, and the backup before an update's erase); those stages live in
// memory_stages.cpp.
//
// The run knows no window, no menu and no settings file: it takes a
// RunRequest (run_request.h) and returns a RunResult, tells the operator
// everything through its OperatorDisplay, and reads the firmware file through
// its FirmwareSource. The session (session/) makes the request, and the front
// ends ask for the file and disable their commands around it. Expected
// failures end the run through the stages' StageResult. The unexpected ones
// (an unreadable file, a HEX field that is not hexadecimal, anything else
// thrown below) are caught at the top of Run(), told to the operator in the
// log, and the run still ends through the clean-up.
#pragma once

#include <optional>
#include <string>

#include "common/operator_display.h"
#include "common/output_file.h"
#include "common/run_control.h"
#include "firmware/firmware_file.h"
#include "firmware/hexfile.h"
#include "serial/serial_port.h"
#include "update/run_request.h"
#include "update/run_timing.h"
#include "update/show_error.h"
#include "update/stage_result.h"

namespace lumo {

class Bootloader;

// How ConnectPort went.
struct Connection {
  enum class Outcome {
    kOpen,
    kNotOpened,     // `open_error` tells why
    kSpeedRefused,  // the port would not take the speed: closed, nothing sent
    kAborted,       // Abort was set during the pauses: closed, nothing sent
  };
  Outcome outcome = Outcome::kOpen;
  int open_error = 0;  // the port's LastErrorCode after opening it
};

class UpdateRun {
 public:
  UpdateRun(SerialPort& port, OperatorDisplay& display, RunControl& control,
            FirmwareSource firmware, Timing timing = Timing{});

  // The update of the instrument with the firmware file at `file`.
  // Completed only when every block was written and read back equal,
  // verify-OK went through, the instrument stage was done and the instrument
  // reset. With a backup file, the memory is read into it before the erase,
  // and nothing is erased when the read or the store fails. A call while a
  // run is in progress does nothing and returns a run not completed.
  RunResult Run(const std::string& file, const RunRequest& request);
  // Compares the instrument's memory with the firmware file's blocks after
  // the same file stage, search, connection and identification as Run(),
  // and never writes or erases. Completed when every block matched and
  // verify-OK let the firmware run again; on a difference the instrument
  // is left in its bootloader, ready for an update.
  RunResult Verify(const std::string& file, const RunRequest& request);
  // Reads the whole program memory (the erase range) into an Intel HEX file,
  // stored into `file` (made ready by the caller before any port opens) only
  // when the read completed, then sends verify-OK. Completed when the file
  // was stored and verify-OK went through.
  RunResult Read(OutputFile& file, const RunRequest& request);

  bool Running() const { return running_; }

  // The file's image, as the last file stage decoded it.
  const FirmwareImage& Image() const { return image_; }

  // The stages, in the order the run calls them. Each writes its own lines;
  // a run that does not complete ends with the line for the point it
  // reached (show_error.h: StateLine).
  // The file the operator chose: checked and decoded.
  StageResult LoadFirmwareFile(const std::string& path);
  // The port where the instrument answered among `ports`; nothing when none
  // did or the operator aborted the search.
  std::optional<std::string> DiscoverDevice(const SearchPorts& ports);
  // Opens `port` at `speed` bit/s. Logs only the attempt; the caller tells
  // the operator how it went. Its two pauses end early on Abort (kAborted).
  Connection ConnectPort(const std::string& port, int speed);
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
  // Runs `stages` for `request` inside the clean-up and the catch of
  // unexpected errors.
  RunResult Guarded(const RunRequest& request, void (UpdateRun::*stages)());
  void RunStages();
  void VerifyStages();
  void ReadStages();
  // The file stage (when there is a file), the search and the connection,
  // and the identification; true when the bootloader is ready for requests.
  bool ReachBootloader(const std::string* file);
  // The request refused (its speed), or else ConnectPort to the run's port,
  // then the connection error line (and how to get access to the port, when
  // that was what failed) if it did not open.
  bool Connect();
  StageResult InstrumentStageAfterRestart();
  // The start of a block stage: `line` logged; the bootloader it returns
  // ends a wait as soon as Abort is set.
  Bootloader AbortableStage(const char* line);
  // Notes that the run got as far as `point` (never back).
  void Reach(StoppedAt point);
  // The firmware answered on the run's port (firmware_version_): waits
  // there until the bootloader answers when the request says so (true), else
  // the run ends there, the instrument untouched.
  bool AwaitProgrammingMode();
  // The bootloader of the run's port did not answer: whether its firmware
  // does, at the speed setting; when it does, that is told and noted.
  bool FirmwareAnswers(const std::string& port);

  SerialPort& port_;
  OperatorDisplay& display_;
  RunControl& control_;
  FirmwareSource firmware_;
  Timing timing_;
  bool running_ = false;
  // What the run in progress was asked for, and how it has gone so far.
  const std::string* file_ = nullptr;
  OutputFile* read_file_ = nullptr;
  RunRequest request_;
  std::string com_port_;  // the port the run connects to: given or found
  RunResult result_;
  StopCause stop_cause_ = StopCause::kOther;     // what stopped it, where that matters
  std::optional<std::string> firmware_version_;  // the firmware answered, with this version
  bool state_told_ = false;                      // a stage's own lines already said where it stands
  FirmwareImage image_;
};

}  // namespace lumo
