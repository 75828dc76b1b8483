// The run's host in lumoloader-cli: the firmware file from the disk, and
// every log line and progress passed on to each display it shows them on
// (the terminal or the JSON lines, the log file), in the order they were
// added.
#pragma once

#include <string>
#include <vector>

#include "common/operator_display.h"
#include "files/firmware_file_reader.h"
#include "update/update_run.h"

namespace lumo::cli {

class CliRunHost : public RunHost {
 public:
  void Show(OperatorDisplay& display) { displays_.push_back(&display); }

  using RunHost::LogLine;
  void LogLine(const std::string& text, Severity severity) override {
    for (OperatorDisplay* display : displays_) display->LogLine(text, severity);
  }
  void ShowProgress(const Progress& progress) override {
    for (OperatorDisplay* display : displays_) display->ShowProgress(progress);
  }
  void ClearProgress() override {
    for (OperatorDisplay* display : displays_) display->ClearProgress();
  }
  FirmwareFile ReadFirmwareFile(const std::string& path) override {
    return lumo::ReadFirmwareFile(path);
  }

 private:
  std::vector<OperatorDisplay*> displays_;
};

}  // namespace lumo::cli
