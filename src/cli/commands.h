// The modes of lumoloader-cli, one file each; main.cpp only parses the
// command line and picks one.
#pragma once

#include <optional>
#include <string>

namespace lumo::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

// --inspect FILE: check and decode without opening a port.
int RunInspect(const std::string& file);

struct UpdateOptions {
  std::string file;
  std::optional<std::string> port;  // "Autosearch" or a port name; default: the settings file
  std::optional<std::string> baud;  // default: the settings file
  bool full = false;
};
// FILE: the update run from a terminal.
int RunUpdate(const UpdateOptions& options);

// --check-version: the start-up version check, its log lines on stdout.
int RunCheckVersion();

}  // namespace lumo::cli
