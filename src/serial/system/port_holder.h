// Who holds a serial port that would not open because it is busy. On Linux
// the usual holders are a terminal program, a second updater, ModemManager
// probing a freshly plugged adapter, or brltty claiming it for a braille
// display; the last two run as root, so their open files cannot be read by
// the operator's user and the lock table, lock files and the running
// processes are all there is to go on.
#pragma once

#include <string>
#include <vector>

namespace lumo {

// Where the system shows its processes and lock files (tests point these at
// a folder of their own).
struct ProcessView {
  std::string proc = "/proc";
  std::vector<std::string> lock_folders = {"/run/lock", "/var/lock"};
};

// One line naming the holder ("The port /dev/ttyUSB0 is in use by
// ModemManager (process 812).") or, when none can be found, another program;
// then one hint line for ModemManager and brltty.
std::vector<std::string> PortHolderLines(const std::string& port,
                                         const ProcessView& view = ProcessView{});

}  // namespace lumo
