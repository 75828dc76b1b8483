// What the update run tests share: a window that records everything the run
// did to it in one ordered list, and settings held in memory. Their firmware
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

#include "files/firmware_file_reader.h"
#include "serial/settings_store.h"
#include "support/temp_folder.h"
#include "update/update_run.h"

namespace lumo::testing {

// A port that no system has.
inline const std::string kMissingPort = "/nonexistent/lumo-tty";

inline const char* CommandName(Command command) {
  switch (command) {
    case Command::kStart:
      return "Start";
    case Command::kSetCom:
      return "Set COM";
    case Command::kSetSpeed:
      return "Set speed";
    case Command::kClose:
      return "Close";
  }
  return "?";
}

// Events read "clear", "ask", "log TEXT", "progress TEXT", "percent TEXT",
// "disable Start", "enable Close", "abort shown", "abort hidden".
class RecordingWindow : public RunWindow {
 public:
  using RunWindow::LogLine;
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
  void ClearLog() override {
    log.clear();
    events.push_back("clear");
  }
  void SetCommandEnabled(Command command, bool enabled) override {
    events.push_back(std::string(enabled ? "enable " : "disable ") + CommandName(command));
  }
  void SetAbortVisible(bool visible) override {
    abort_visible = visible;
    events.push_back(visible ? "abort shown" : "abort hidden");
  }
  std::optional<std::string> AskFirmwareFile() override {
    events.push_back("ask");
    return file;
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

  std::optional<std::string> file;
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

inline const std::vector<std::string>& DisableSequence() {
  static const std::vector<std::string> events = {"disable Start", "disable Set COM",
                                                  "disable Set speed", "disable Close"};
  return events;
}

inline const std::vector<std::string>& CleanUpSequence() {
  static const std::vector<std::string> events = {
      "progress ",    "percent ",       "abort hidden",    "enable Close",
      "enable Start", "enable Set COM", "enable Set speed"};
  return events;
}

}  // namespace lumo::testing
