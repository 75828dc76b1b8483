// Texts kept by section and key. The settings file is one INI file at the
// platform's config location, shared by the window and the command-line tool.
#pragma once

#include <string>

namespace lumo {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // The stored text; the empty text when the file, section or key is missing.
  virtual std::string Read(const std::string& section, const std::string& key) = 0;
  // Writes through at once. On failure returns false and sets *error to a
  // sentence the operator can read; nothing else changes.
  virtual bool Write(const std::string& section, const std::string& key, const std::string& value,
                     std::string* error) = 0;
  // Why the stored texts could not be read, as a sentence for the log, once;
  // the empty text when there is nothing (more) to say.
  virtual std::string TakeReadProblem() { return {}; }
};

}  // namespace lumo
