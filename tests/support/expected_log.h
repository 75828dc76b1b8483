// The log lines of a healthy update's stages, as the window, the run and the
// command-line tool all write them.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace lumo::testing {

using LogLines = std::vector<std::string>;

inline LogLines Concat(std::initializer_list<LogLines> parts) {
  LogLines all;
  for (const LogLines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// From the connection on `port` to the new firmware's connection on it.
inline LogLines BootloaderStages(const std::string& port) {
  return {"Try to connect to port " + port,
          "Connected to Velmira Lumo.",
          " ",
          "Erasing...",
          "Device erasing finished.",
          " ",
          "Programming...",
          "Device programming finished.",
          " ",
          "Verifying...",
          "Device programming verified.",
          " ",
          "PLEASE WAIT. Do not disconnect the device.",
          " ",
          "Try to connect to port " + port};
}

}  // namespace lumo::testing
