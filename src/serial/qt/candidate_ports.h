// The candidate ports of this machine: LUMOLOADER_PORTS if set, else COM1 to
// COM100 on Windows, else the serial devices QSerialPortInfo finds.
#pragma once

#include <string>
#include <vector>

namespace lumo {

std::vector<std::string> CandidatePorts();

}  // namespace lumo
