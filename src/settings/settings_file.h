// The settings file: one INI file, read fresh on every Read. A Write changes
// only the line of its key (or adds it) and keeps every other byte; a file
// that is not plainly a settings file (other lines, not text, over 1 MiB, a
// symbolic link) is never rewritten. The new text goes to a temporary file
// beside it that replaces the file in one rename, so a crash or a full disk
// never leaves half a file. Saves take turns through an advisory lock on
// "<file>.lock" beside it (flock; LockFileEx on Windows), so two programs
// saving at once lose neither's change.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "common/platform.h"
#include "settings/settings_store.h"

namespace lumo {

// Lumoloader/Lumoloader.cfg in the user's configuration folder:
// %LOCALAPPDATA% on Windows (else the program's folder), $XDG_CONFIG_HOME or
// ~/.config on Linux, ~/Library/Application Support on macOS.
std::string DefaultSettingsPath();

// The same worked out from `environment` (a variable's value, if set) and
// the folder of the program file, for any platform.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
std::string SettingsPathFor(Platform platform, const EnvironmentLookup& environment,
                            const std::string& program_folder);

// DefaultSettingsPath() as the help and the manual page show it to any user:
// "~/.config/Lumoloader/Lumoloader.cfg" on Linux, with "%LOCALAPPDATA%" on
// Windows, never the builder's own folder.
std::string DocumentedSettingsPath();

class IniSettingsFile : public SettingsStore {
 public:
  explicit IniSettingsFile(std::string path) : path_(std::move(path)) {}

  // A missing, unreadable or malformed file reads as empty texts, and so
  // does one over 1 MiB, which is not read whole. One that cannot be read
  // (no permission, a folder in its place) or is over 1 MiB is named, with
  // the reason, once by TakeReadProblem.
  std::string Read(const std::string& section, const std::string& key) override;
  std::string TakeReadProblem() override;
  // Creates the folder and the file when they do not exist yet, and the
  // lock file beside the file, which stays. Waits while another program
  // saves.
  bool Write(const std::string& section, const std::string& key, const std::string& value,
             std::string* error) override;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string read_problem_;
  bool read_problem_noted_ = false;
};

}  // namespace lumo
