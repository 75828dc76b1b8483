/*
 * Collects the variable and the device paths Qt reports, and leaves order, duplicates and the cut
 * to CandidatePortList.
 */
#include "serial/qt/candidate_ports.h"

#include <QSerialPortInfo>
#include <cstdlib>
#include <optional>

#include "serial/candidate_ports.h"

namespace lumo {

std::vector<std::string> CandidatePorts() {
  std::optional<std::string> variable;
  if (const char* value = std::getenv(kPortsVariable)) variable = value;
  std::vector<std::string> enumerated;
  const Platform platform = CurrentPlatform();
  // On Windows the list is made from COM numbers, so enumerating there would add nothing.
  if (platform != Platform::kWindows) {
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
      enumerated.push_back(info.systemLocation().toStdString());
    }
  }
  return CandidatePortList(platform, variable, enumerated);
}

}  // namespace lumo
