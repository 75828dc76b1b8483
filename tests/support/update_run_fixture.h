// What the update run tests share: the requests a front end would make and
// a port no system has. The recording display is support/recording_display.h;
// firmware files come from support/hex_fixture.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/recording_display.h"
#include "update/run_request.h"

namespace lumo::testing {

// A port that no system has.
inline const std::string kMissingPort = "/nonexistent/lumo-tty";

// A run on `port` at `speed` bit/s.
inline RunRequest OnPort(const std::string& port, std::optional<int> speed = 115200) {
  RunRequest request;
  request.target = port;
  request.speed = speed;
  return request;
}

// A run that searches `ports` at `speed` bit/s.
inline RunRequest Searching(std::vector<std::string> ports, std::optional<int> speed = 115200) {
  RunRequest request;
  const std::size_t offered = ports.size();
  request.target = SearchPorts{std::move(ports), offered};
  request.speed = speed;
  return request;
}

}  // namespace lumo::testing
