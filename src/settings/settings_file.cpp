#include "settings/settings_file.h"

#include "files/replace_file.h"
#include "settings/ini_edit.h"
#include "settings/ini_read.h"
#include "settings/settings_system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

namespace lumo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAppName = "Lumoloader";
constexpr const char* kFileName = "Lumoloader.cfg";

std::string Join(std::string folder, const std::string& name, char separator) {
  if (!folder.empty() && folder.back() != separator) folder.push_back(separator);
  return folder + name;
}

std::optional<std::string> NonEmpty(const EnvironmentLookup& environment, const char* name) {
  auto value = environment(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

std::optional<std::string> ProcessEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// No settings file is anywhere near this size; a larger one is not a
// settings file and is neither read whole nor rewritten.
constexpr std::size_t kLargestFile = 1024 * 1024;

enum class ReadOutcome { kRead, kMissing, kFailed, kTooLarge, kNotAFile };

// The whole file into *text, at most kLargestFile bytes. A missing file
// reads as an empty one. (stdio rather than a stream: a stream throws on a
// read error.)
ReadOutcome ReadSettingsText(const std::string& path, std::string* text, int* error_number) {
  text->clear();
  *error_number = 0;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) return ReadOutcome::kMissing;
  // A folder cannot be read, and a pipe or a device would never end.
  if (!ec && status.type() != fs::file_type::regular) return ReadOutcome::kNotAFile;
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) return ReadOutcome::kMissing;
    *error_number = errno != 0 ? errno : EIO;
    return ReadOutcome::kFailed;
  }
  char buffer[8192];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text->append(buffer, n);
    if (text->size() > kLargestFile) {
      std::fclose(file);
      text->clear();
      return ReadOutcome::kTooLarge;
    }
  }
  const bool failed = std::ferror(file) != 0;
  const int read_error = errno != 0 ? errno : EIO;
  std::fclose(file);
  if (failed) {
    text->clear();
    *error_number = read_error;
    return ReadOutcome::kFailed;
  }
  return ReadOutcome::kRead;
}

std::string Sentence(const std::string& path, const std::string& reason) {
  return "The settings could not be saved to " + path + ": " + reason + ".";
}

// Writes `text` to a temporary file beside `path`, flushes it to the disk and
// renames it over `path`. Returns the empty text or why it failed.
std::string ReplaceFile(const std::string& path, const std::string& text) {
  std::error_code ec;
  fs::path target(path);
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) return ec.message();
  }
  return AtomicReplace(path, text);
}

// Holds the settings file's lock while it lives: an exclusive advisory lock
// on "<settings file>.lock" beside it, so that the window and the
// command-line tool saving at the same time take turns at the read, change
// and replace, and neither replaces the file with a text that misses what
// the other has just saved. The lock file stays: removing it would let a
// program that opened it just before lock a file no longer in the folder
// while a third locks a new one. Readers take no lock, since the file is
// always replaced whole in one rename.
class SettingsLock {
 public:
  // Waits for the other program's save, which takes milliseconds.
  explicit SettingsLock(const std::string& settings_path)
      : path_(settings_path + ".lock"), handle_(TakeFileLock(path_, &problem_)) {}
  ~SettingsLock() {
    if (handle_) ReleaseFileLock(*handle_);
  }
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;

  // Why the lock could not be taken, or the empty text once it is held.
  const std::string& Problem() const { return problem_; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string problem_;
  std::optional<FileLockHandle> handle_;
};

}  // namespace

std::string SettingsPathFor(Platform platform, const EnvironmentLookup& environment,
                            const std::string& program_folder) {
  const std::string in_folder =
      std::string(kAppName) + (platform == Platform::kWindows ? "\\" : "/") + kFileName;
  switch (platform) {
    case Platform::kWindows:
      if (auto local = NonEmpty(environment, "LOCALAPPDATA")) return Join(*local, in_folder, '\\');
      return Join(program_folder, kFileName, '\\');
    case Platform::kMacOS:
    case Platform::kLinux: {
      if (platform == Platform::kLinux) {
        // Relative values are to be ignored, as the XDG rules say.
        auto config = NonEmpty(environment, "XDG_CONFIG_HOME");
        if (config && config->front() == '/') return Join(*config, in_folder, '/');
      }
      auto home = NonEmpty(environment, "HOME");
      if (!home) home = AccountHome();
      if (!home) return Join(program_folder, kFileName, '/');
      const char* base = platform == Platform::kLinux ? ".config" : "Library/Application Support";
      return Join(Join(*home, base, '/'), in_folder, '/');
    }
  }
  return kFileName;
}

std::string DefaultSettingsPath() {
  return SettingsPathFor(CurrentPlatform(), ProcessEnvironment, ProgramFolder());
}

std::string DocumentedSettingsPath() {
  const auto placeholder = [](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "HOME") return "~";
    if (std::string_view(name) == "LOCALAPPDATA") return "%LOCALAPPDATA%";
    return std::nullopt;
  };
  return SettingsPathFor(CurrentPlatform(), placeholder, "");
}

std::string IniSettingsFile::Read(const std::string& section, const std::string& key) {
  std::string text;
  int error_number = 0;
  const ReadOutcome outcome = ReadSettingsText(path_, &text, &error_number);
  // Once per file object: the operator hears of it at start-up, not at
  // every Read.
  if (!read_problem_noted_) {
    std::string problem;
    switch (outcome) {
      case ReadOutcome::kTooLarge:
        problem = "is larger than 1 MiB, so it is not read";
        break;
      case ReadOutcome::kFailed:
        problem = std::string("cannot be read (") + std::strerror(error_number) + ")";
        break;
      case ReadOutcome::kNotAFile: {
        std::error_code ec;
        problem = fs::is_directory(path_, ec) ? "cannot be read (it is a folder)"
                                              : "cannot be read (it is not a regular file)";
        break;
      }
      case ReadOutcome::kRead:
      case ReadOutcome::kMissing:
        break;
    }
    if (!problem.empty()) {
      read_problem_noted_ = true;
      read_problem_ =
          "The settings file " + path_ + " " + problem + ": the default settings are used.";
    }
  }
  if (outcome != ReadOutcome::kRead) return {};
  return ReadIniValue(text, section, key);
}

std::string IniSettingsFile::TakeReadProblem() { return std::exchange(read_problem_, {}); }

bool IniSettingsFile::Write(const std::string& section, const std::string& key,
                            const std::string& value, std::string* error) {
  auto report = [&](const std::string& reason) {
    if (error != nullptr) *error = Sentence(path_, reason);
    return false;
  };
  // The link's target may be anything, another program's file included:
  // neither the link nor what it points to is touched.
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(path_, ec))) return report("it is a symbolic link");
  // The lock file goes beside the settings file, so their folder comes first.
  if (const fs::path folder = fs::path(path_).parent_path(); !folder.empty()) {
    fs::create_directories(folder, ec);
    if (ec) return report(ec.message());
  }
  const SettingsLock lock(path_);
  if (!lock.Problem().empty()) {
    return report("its lock file " + lock.Path() + " cannot be opened (" + lock.Problem() + ")");
  }
  std::string text;
  int error_number = 0;
  switch (ReadSettingsText(path_, &text, &error_number)) {
    case ReadOutcome::kRead:
    case ReadOutcome::kMissing:
      break;
    // Rewriting a file that could not be read would lose what else it holds.
    case ReadOutcome::kFailed:
      return report(std::strerror(error_number));
    case ReadOutcome::kTooLarge:
      return report("it is larger than 1 MiB");
    case ReadOutcome::kNotAFile:
      return report("it is not a regular file");
  }
  const IniEdit edit = SetIniValue(text, section, key, value);
  if (!edit.problem.empty()) return report(edit.problem);
  if (edit.text == text) return true;
  std::string reason = ReplaceFile(path_, edit.text);
  if (!reason.empty()) return report(reason);
  return true;
}

}  // namespace lumo
