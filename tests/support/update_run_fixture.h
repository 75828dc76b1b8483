// What the update run tests share: a host that records everything the run
// told it in one ordered list, and settings held in memory. Their firmware
// files come from support/hex_fixture.h.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/run_control.h"
#include "files/firmware_file_reader.h"
#include "settings/settings_store.h"
#include "support/temp_folder.h"
#include "update/update_run.h"

namespace lumo::testing {

// A port that no system has.
inline const std::string kMissingPort = "/nonexistent/lumo-tty";

// Events read "log TEXT", "progress TEXT", "percent TEXT", and, once it
// watches a run's control, "abort shown" and "abort hidden" as a window would
// show its Abort command.
class RecordingWindow : public RunHost {
 public:
  using RunHost::LogLine;
  void LogLine(const std::string& text, Severity severity) override {
    log.push_back(text);
    severities.push_back(severity);
    events.push_back("log " + text);
    if (on_log) on_log(text);
  }
  // As the progress line and the percentage show it.
  void ShowProgress(const Progress& shown) override {
    progress = shown.text;
    events.push_back("progress " + progress);
    percent = PercentageText(shown);
    events.push_back("percent " + percent);
  }
  void ClearProgress() override { ShowProgress({}); }
  // What a window does before each run.
  void ClearLog() {
    log.clear();
    severities.clear();
  }
  FirmwareFile ReadFirmwareFile(const std::string& path) override {
    return lumo::ReadFirmwareFile(path);
  }

  // The events whose text starts with one of `prefixes`, in order.
  std::vector<std::string> Events(const std::vector<std::string>& prefixes) const {
    std::vector<std::string> out;
    for (const std::string& event : events) {
      for (const std::string& prefix : prefixes) {
        if (event.rfind(prefix, 0) == 0) {
          out.push_back(event);
          break;
        }
      }
    }
    return out;
  }

  // Records the Abort offers of the runs `control` serves.
  void Watch(RunControl& control) {
    control.SetAbortOfferHook([this](bool offered) {
      abort_visible = offered;
      events.push_back(offered ? "abort shown" : "abort hidden");
    });
  }

  std::function<void(const std::string&)> on_log;
  std::vector<std::string> log;
  std::vector<std::string> events;
  std::vector<Severity> severities;  // one per line of `log`
  std::string progress;
  std::string percent;
  bool abort_visible = false;
};

// The other side of the settings seam; the real file is tested in tests/serial.
class MemorySettings : public SettingsStore {
 public:
  std::string Read(const std::string& section, const std::string& key) override {
    auto found = values.find(section + "/" + key);
    return found == values.end() ? std::string() : found->second;
  }
  bool Write(const std::string& section, const std::string& key, const std::string& value,
             std::string*) override {
    values[section + "/" + key] = value;
    ++writes;
    return true;
  }

  std::map<std::string, std::string> values;
  int writes = 0;
};

// The last events of every run, when its control is watched.
inline const std::vector<std::string>& CleanUpSequence() {
  static const std::vector<std::string> events = {"progress ", "percent ", "abort hidden"};
  return events;
}

}  // namespace lumo::testing
