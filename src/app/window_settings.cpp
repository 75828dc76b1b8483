/*
 * Turns three stored strings into window settings and back. Reading starts from defaults, replaces
 * each only when the stored text passes its test, and treats empty text as unset, without a
 * problem line. The folder alone is taken unchecked.
 */
#include "app/window_settings.h"

#include <cstdint>
#include <optional>

#include "common/decimal_number.h"
#include "settings/port_choices.h"

namespace lumo::app {
namespace {

// A decimal number below 100000 (no screen is wider).
std::optional<int> Dimension(const std::string& text) {
  const std::optional<std::int64_t> value = ParseDecimal(text, 99999);
  if (!value) return std::nullopt;
  // The cap of 99999 passed above fits an int, so narrowing a large value cannot cut it.
  return static_cast<int>(*value);
}

// Splits at the first lower-case x: "504x312" gives 504 and 312, while "504x312x2" leaves "312x2"
// as the height text.
std::optional<WindowSize> ParseSize(const std::string& text) {
  const std::size_t cross = text.find('x');
  if (cross == std::string::npos) return std::nullopt;
  const std::optional<int> width = Dimension(text.substr(0, cross));
  // When the x comes last, cross + 1 equals the length, which substr accepts, giving empty text
  // instead of throwing.
  const std::optional<int> height = Dimension(text.substr(cross + 1));
  if (!width || !height) return std::nullopt;
  return WindowSize{*width, *height};
}

std::string Quoted(const char* key, const std::string& value) {
  return std::string("The saved setting ") + key + "=" + value;
}

}  // namespace

std::string WindowSizeText(WindowSize size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

WindowSettings ReadWindowSettings(SettingsStore& store, WindowSize minimum,
                                  std::vector<std::string>* problems) {
  WindowSettings settings;
  // Set first, so every path that rejects or lacks a saved size keeps it; WindowSize alone would
  // start at 0x0.
  settings.size = minimum;

  const std::string check = store.Read(kSettingsSection, kStartupCheckKey);
  if (check == "0") {
    settings.startup_check = false;
  } else if (!check.empty() && check != "1") {
    problems->push_back(Quoted(kStartupCheckKey, check) +
                        " is neither 1 (on) nor 0 (off): the start-up check runs.");
  }

  const std::string size_text = store.Read(kSettingsSection, kWindowSizeKey);
  if (!size_text.empty()) {
    const std::optional<WindowSize> size = ParseSize(size_text);
    if (!size) {
      problems->push_back(Quoted(kWindowSizeKey, size_text) +
                          " is not a width and height such as " + WindowSizeText(minimum) +
                          ": the window opens at " + WindowSizeText(minimum) + ".");
    } else if (size->width < minimum.width || size->height < minimum.height) {
      // One short side rejects both: with a minimum of 504x312, 800x300 opens at 504x312, not
      // 800x312.
      problems->push_back(Quoted(kWindowSizeKey, size_text) + " is smaller than the window's " +
                          WindowSizeText(minimum) + ": the window opens at " +
                          WindowSizeText(minimum) + ".");
    } else {
      settings.size = *size;
    }
  }

  settings.last_folder = store.Read(kSettingsSection, kLastFolderKey);
  return settings;
}

bool SaveStartupCheck(SettingsStore& store, bool on, std::string* error) {
  return store.Write(kSettingsSection, kStartupCheckKey, on ? "1" : "0", error);
}

bool SaveWindowSize(SettingsStore& store, WindowSize size, std::string* error) {
  // The minimum is not applied here; a smaller size is turned down at the next read.
  return store.Write(kSettingsSection, kWindowSizeKey, WindowSizeText(size), error);
}

bool SaveLastFolder(SettingsStore& store, const std::string& folder, std::string* error) {
  return store.Write(kSettingsSection, kLastFolderKey, folder, error);
}

}  // namespace lumo::app
