#include <cstdlib>
#include <fstream>
#include <iostream>

#include "app/dialogs.h"
#include "app/main_window.h"
#include "serial/candidate_ports.h"
#include "serial/settings_file.h"
#include "serial/system/system_serial_port.h"
#include "update/wire_trace.h"

namespace lumo::app {
namespace {

// The system's port and its trace file, owned together so that both live
// as long as the trace that uses them.
struct TraceParts {
  explicit TraceParts(const char* path) : out(path, std::ios::binary | std::ios::trunc) {}
  SystemSerialPort port;
  std::ofstream out;
};

// LUMOLOADER_TRACE=FILE: every exchange on the wire goes to FILE as text.
class TracedSystemPort : private TraceParts, public WireTrace {
 public:
  explicit TracedSystemPort(const char* path) : TraceParts(path), WireTrace(port, out) {}
  bool Ok() const { return out.is_open(); }
};

std::unique_ptr<SerialPort> MakePort() {
  const char* trace = std::getenv("LUMOLOADER_TRACE");
  if (trace == nullptr || *trace == '\0') return std::make_unique<SystemSerialPort>();
  auto traced = std::make_unique<TracedSystemPort>(trace);
  if (traced->Ok()) return traced;
  std::cerr << "lumoloader: cannot write the trace file " << trace << "; no trace is written\n";
  return std::make_unique<SystemSerialPort>();
}

}  // namespace

TSmain::Parts TSmain::DefaultParts() {
  Parts parts;
  parts.port = MakePort();
  parts.settings = std::make_unique<IniSettingsFile>(DefaultSettingsPath());
  parts.candidate_ports = ListCandidatePorts;
  parts.dialogs = std::make_unique<QtDialogs>();
  return parts;
}

}  // namespace lumo::app
