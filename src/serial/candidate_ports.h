// The ports the automatic search tries, in order: on Windows COM1 to COM100,
// elsewhere the serial devices present. LUMOLOADER_PORTS replaces the list on
// every platform.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/platform.h"

namespace lumo {

inline constexpr std::size_t kMaxCandidatePorts = 100;
inline constexpr const char* kPortsVariable = "LUMOLOADER_PORTS";

// `ports_variable`: the value of LUMOLOADER_PORTS, if set: names separated by
// the platform's path-list separator (';' on Windows, ':' elsewhere), in
// search order. `enumerated`: the device paths the system lists. The result
// has no duplicates and at most kMaxCandidatePorts names; `offered`, when
// given, receives how many there were before that cut.
std::vector<std::string> CandidatePortList(Platform platform,
                                           const std::optional<std::string>& ports_variable,
                                           const std::vector<std::string>& enumerated,
                                           std::size_t* offered = nullptr);

// The candidate ports at one moment, and how many the system offered before
// the list was cut to kMaxCandidatePorts.
struct CandidateList {
  std::vector<std::string> ports;
  std::size_t offered = 0;
};

// Linux's serial devices: the entries of `class_folder` (/sys/class/tty) that
// have a `device` link, each as /dev/<name>; virtual terminals and
// pseudo-terminals have none. In folder order; nothing if it cannot be read.
std::vector<std::string> LinuxSerialDevices(const std::string& class_folder);

// The candidate ports of this machine, from LUMOLOADER_PORTS and the devices
// present (Linux: LinuxSerialDevices("/sys/class/tty"); macOS: /dev/cu.*),
// read afresh at every call: a cable plugged in after start is listed.
CandidateList ListCandidatePorts();

}  // namespace lumo
