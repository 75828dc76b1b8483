// The window's own saved settings, kept in the same settings file as the
// port and speed choices (section "Application"): whether the start-up
// version check runs, the window's size, and the folder of the last firmware
// file. A value that cannot be understood is named in one log line and its
// default is used; nothing is written back until the operator changes it.
#pragma once

#include <string>
#include <vector>

#include "settings/settings_store.h"

namespace lumo::app {

inline constexpr const char* kStartupCheckKey = "StartupCheck";  // "1" or "0"
inline constexpr const char* kWindowSizeKey = "WindowSize";      // "504x312"
inline constexpr const char* kLastFolderKey = "LastFolder";  // a folder, as the system spells it

struct WindowSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

struct WindowSettings {
  bool startup_check = true;
  WindowSize size;          // never below `minimum`
  std::string last_folder;  // empty: none yet
};

// Reads the three keys. `minimum` is the window's default and smallest size;
// a saved size below it (or not a size at all) gives `minimum` and a line in
// *problems, as does a check switch other than 0 or 1.
WindowSettings ReadWindowSettings(SettingsStore& store, WindowSize minimum,
                                  std::vector<std::string>* problems);

// "504x312"; the text ReadWindowSettings reads back.
std::string WindowSizeText(WindowSize size);

// Each writes its key at once; false with *error set as SettingsStore::Write.
bool SaveStartupCheck(SettingsStore& store, bool on, std::string* error);
bool SaveWindowSize(SettingsStore& store, WindowSize size, std::string* error);
bool SaveLastFolder(SettingsStore& store, const std::string& folder, std::string* error);

}  // namespace lumo::app
