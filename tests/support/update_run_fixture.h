// What the update run tests share: a host that records everything the run
// told it in one ordered list, settings held in memory, and small firmware
// files written on the fly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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
#include "serial/settings_store.h"
#include "support/temp_folder.h"
#include "update/update_run.h"

namespace lumo::testing {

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

inline std::string HexRecord(std::uint32_t address, int type,
                             const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> body = {
      static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
      static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(type)};
  body.insert(body.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (std::uint8_t byte : body) sum += byte;
  body.push_back(static_cast<std::uint8_t>(-sum));
  std::string line = ":";
  char pair[3];
  for (std::uint8_t byte : body) {
    std::snprintf(pair, sizeof pair, "%02X", byte);
    line += pair;
  }
  return line + "\r\n";
}

// An Intel HEX text with `bytes` placed at each start address, in 16-byte
// records, with the extended linear address records they need.
inline std::string HexText(
    const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& runs) {
  std::string text;
  std::optional<std::uint32_t> upper;
  for (const auto& [start, bytes] : runs) {
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
      std::uint32_t address = start + static_cast<std::uint32_t>(at);
      if (upper != address >> 16) {
        upper = address >> 16;
        text += HexRecord(
            0, 4, {static_cast<std::uint8_t>(*upper >> 8), static_cast<std::uint8_t>(*upper)});
      }
      std::size_t count = std::min<std::size_t>(16, bytes.size() - at);
      text += HexRecord(address & 0xFFFF, 0,
                        std::vector<std::uint8_t>(bytes.begin() + at, bytes.begin() + at + count));
    }
  }
  return text + HexRecord(0, 1, {});
}

// `count` bytes of program memory that differ from block to block, with the
// unused fourth byte of each instruction word left 00.
inline std::vector<std::uint8_t> ProgramBytes(std::size_t count, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = i % 4 == 3 ? 0 : static_cast<std::uint8_t>(seed + i * 7 + i / 256);
  }
  return bytes;
}

// Resource data whose first two bytes hold `version`, low byte first.
inline std::vector<std::uint8_t> ResourceBytes(std::size_t count, std::uint16_t version) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 1);
  bytes[0] = static_cast<std::uint8_t>(version);
  bytes[1] = static_cast<std::uint8_t>(version >> 8);
  return bytes;
}

// The last events of every run, when its control is watched.
inline const std::vector<std::string>& CleanUpSequence() {
  static const std::vector<std::string> events = {"progress ", "percent ", "abort hidden"};
  return events;
}

}  // namespace lumo::testing
