#include <cstdlib>

#include "app/dialogs.h"
#include "app/main_window.h"
#include "serial/candidate_ports.h"
#include "serial/system/port_description.h"
#include "serial/system/system_serial_port.h"
#include "settings/settings_file.h"

namespace lumo::app {

MainWindow::Parts MainWindow::DefaultParts() {
  Parts parts;
  parts.port = std::make_unique<SystemSerialPort>();
  // LUMOLOADER_TRACE=FILE: every exchange of the runs goes to FILE as text,
  // opened when a run first uses the port (session/run_trace.h).
  if (const char* trace = std::getenv("LUMOLOADER_TRACE")) parts.trace_path = trace;
  parts.settings = std::make_unique<IniSettingsFile>(DefaultSettingsPath());
  parts.candidate_ports = ListCandidatePorts;
  parts.describe_port = [](const std::string& port) { return PortDescription(port); };
  parts.dialogs = std::make_unique<QtDialogs>();
  return parts;
}

}  // namespace lumo::app
