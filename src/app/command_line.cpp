#include "app/command_line.h"

#include "serial/settings_file.h"
#include "versioncheck/version_check.h"

namespace lumo::app {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;  // as lumoloader-cli

void PrintUsage(std::ostream& out) {
  out << "Updates the firmware and resources of a Velmira Lumo instrument: the window.\n"
         "Usage: lumoloader [--help] [--version]\n"
         "\n"
         "Start asks for the firmware file (.hex); Set COM and Set speed choose the port\n"
         "(or Autosearch) and the speed, saved in\n"
         "  "
      << DefaultSettingsPath()
      << "\n"
         "\n"
         "Options:\n"
         "  -h, --help   Print this help and exit\n"
         "  --version    Print the version and exit\n"
         "\n"
         "Environment:\n"
         "  LUMOLOADER_PORTS         ports for the search and the Port menu, separated by ':'\n"
         "                           (default: the system's serial ports)\n"
         "  LUMOLOADER_VERSIONS_URL  where the start-up check fetches the versions file\n"
         "  LUMOLOADER_TRACE         write every exchange on the wire to this file as text\n"
         "  XDG_CONFIG_HOME          folder of the settings (default: ~/.config)\n"
         "  QT_QPA_PLATFORM          Qt's display platform (xcb, wayland, offscreen)\n"
         "\n"
         "From a terminal or a script: lumoloader-cli --help\n";
}

}  // namespace

std::optional<int> AnswerHelpOrVersion(const std::vector<std::string>& arguments,
                                       std::ostream& out) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--help" || arguments[i] == "-h") {
      PrintUsage(out);
      return kExitOk;
    }
    if (arguments[i] == "--version") {
      out << "lumoloader " << ToolVersion() << "\n";
      return kExitOk;
    }
  }
  return std::nullopt;
}

std::optional<int> RefuseOtherArguments(const std::vector<std::string>& arguments,
                                        std::ostream& err) {
  if (arguments.size() <= 1) return std::nullopt;
  err << "lumoloader: the window takes no argument \"" << arguments[1] << "\"\n"
      << "Run with --help for more information.\n";
  return kExitUsage;
}

}  // namespace lumo::app
