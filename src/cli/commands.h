// The modes of lumoloader-cli, one file each; main.cpp only parses the
// command line and picks one.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lumo::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

// --inspect FILE: check and decode without opening a port.
int RunInspect(const std::string& file);

struct UpdateOptions {
  enum class Mode { kUpdate, kVerify, kRead };
  Mode mode = Mode::kUpdate;
  std::string file;  // the firmware file (kUpdate, kVerify) or the file to write (kRead)
  // "Autosearch" or a port name; none: the settings file; several: one run
  // on each at once.
  std::vector<std::string> ports;
  std::optional<std::string> baud;  // default: the settings file
  bool full = false;
  std::optional<std::string> backup;   // kUpdate: read the memory into this file first
  std::optional<std::string> trace;    // every exchange on the wire as text into this file
  bool json = false;                   // JSON lines on stdout (cli/json_events.h)
  std::optional<std::string> log_dir;  // the run's log files go into this folder
  bool wait = false;                   // each run waits until its instrument's bootloader answers
};
// FILE, --verify FILE and --read FILE: the update run, or its comparison or
// read of the instrument's memory, from a terminal; on several ports at once.
int RunUpdate(const UpdateOptions& options);

// --list-ports: the ports the search would try, one per line, in its order.
int RunListPorts(bool details);

// --check-version: the start-up version check, its log lines on stdout.
int RunCheckVersion();

}  // namespace lumo::cli
