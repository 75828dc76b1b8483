// Settings held in memory: the other side of the settings seam, for the
// port choices and the sessions made from them; the real file is tested in
// tests/serial.
#pragma once

#include <map>
#include <string>

#include "settings/settings_store.h"

namespace lumo::testing {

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

}  // namespace lumo::testing
