/*
 * Names, creates, fills and removes the log files of one run. Create finds a free name for the
 * .txt and .jsonl pair and records both paths; LogLine and JsonLine then go through Write, which
 * closes a file at its first failure while the other carries on. Discard undoes Create.
 */
#include "cli/log_dir.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "files/log_file.h"

namespace lumo::cli {

std::string SafeFileName(std::string_view name) {
  std::string safe(name);
  for (char& c : safe) {
    if (c == '/' || c == '\\' || c == ':') c = '_';
  }
  return safe;
}

std::string LogFileStem(std::string_view port, const std::tm& when) {
  char time[64];
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 give "2026-12".
  std::snprintf(time, sizeof time, "_%04d-%02d-%02d_%02d-%02d-%02d", when.tm_year + 1900,
                when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
  return SafeFileName(port) + time;
}

std::string RunLogFiles::Create(const std::string& dir, std::string_view port, const std::tm& when,
                                bool json) {
  const std::string why = "cannot write the log into " + dir + ": ";
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(dir, error);
  if (!std::filesystem::exists(status)) return why + "it does not exist";
  if (!std::filesystem::is_directory(status)) return why + "it is not a folder";

  const std::filesystem::path stem = std::filesystem::path(dir) / LogFileStem(port, when);
  for (int attempt = 1;; ++attempt) {
    // Attempt 1 has no suffix, attempt 2 gives "-2", and so on up to "-100".
    const std::string base = stem.string() + (attempt > 1 ? "-" + std::to_string(attempt) : "");
    std::string problem = log_.Create(base + ".txt");
    // Copied at once, since later calls can overwrite errno.
    int code = errno;
    if (problem.empty() && json) {
      problem = json_.Create(base + ".jsonl");
      code = errno;
      if (!problem.empty()) {
        // A .txt without its .jsonl must not stay behind; it is closed first because Windows can
        // refuse to remove an open file.
        log_.Close();
        std::filesystem::remove(base + ".txt", error);
      }
    }
    if (problem.empty()) {
      log_path_ = base + ".txt";
      json_path_ = json ? base + ".jsonl" : std::string();
      return {};
    }
    // Another run's files, made in the same second: the next name.
    if (code != EEXIST || attempt >= 100) return why + problem;
  }
}

void RunLogFiles::Discard() {
  log_.Close();
  json_.Close();
  std::error_code error;
  for (const std::string& path : {log_path_, json_path_}) {
    if (!path.empty()) std::filesystem::remove(path, error);
  }
}

void RunLogFiles::Write(AppendFile& file, const std::string& path, std::string_view text) {
  // After a failure the file is closed, so later lines end here and tell_ is called once per file.
  if (!file.IsOpen()) return;
  if (const std::string problem = file.Write(text); !problem.empty()) {
    file.Close();
    tell_("The log file " + path + " cannot be written: " + problem + ". It stops here.");
  }
}

void RunLogFiles::LogLine(const std::string& text, Severity) {
  Write(log_, log_path_, LogFileText(LogRows(text)));
}

void RunLogFiles::JsonLine(std::string_view line) { Write(json_, json_path_, line); }

std::tm LocalTimeNow() {
  // std::localtime shares its result between threads: runs that start
  // together take turns.
  static std::mutex turns;
  const std::lock_guard<std::mutex> lock(turns);
  const std::time_t now = std::time(nullptr);
  // The shared result is copied into the return value before the lock is released.
  return *std::localtime(&now);
}

}  // namespace lumo::cli
