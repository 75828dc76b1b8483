/*
 * Answers the window program's command line in two steps, each giving an exit status to end with
 * or nullopt to go on. The first looks through the whole list for a help or version request and
 * ignores the rest; the second refuses whatever is still there once Qt has taken its options.
 * Neither ends the process itself: they only write to the given stream and return.
 */
#include "app/command_line.h"

#include "common/platform.h"
#include "settings/settings_file.h"
#include "versioncheck/version_check.h"

namespace lumo::app {
namespace {

// The help text spells out both numbers, so a change here needs one there.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;  // as lumoloader-cli

// The text is cut wherever a value depends on the system: the settings path, the port separator
// and the settings folder's variable. The brackets around each choice are needed because << binds
// tighter than ?:.
void PrintUsage(std::ostream& out) {
  // Also the manual page, which help2man makes from it at build time: the
  // sections are the lines that end in a colon.
  out << "Updates the firmware and resources of a Velmira Lumo instrument: the window.\n"
         "Usage: lumoloader [--help] [--version]\n"
         "\n"
         "Start asks for the firmware file (.hex) and runs the update; Set COM and Set\n"
         "speed choose the port (or Autosearch) and the speed, saved at once in the\n"
         "settings file. From a terminal or a script: lumoloader-cli --help\n"
         "\n"
         "Options:\n"
         "  -h, --help   Print this help and exit\n"
         "  --version    Print the version and exit\n"
         "\n"
         "Exit status:\n"
         "  0  the window was closed, or the help or the version was printed\n"
         "  2  an argument the window does not take: nothing was done\n"
         "\n"
         "Files:\n"
         "  "
      << DocumentedSettingsPath()
      << "\n"
         "                           the saved port and speed, shared with lumoloader-cli\n"
         "\n"
         "Environment:\n"
         "  LUMOLOADER_PORTS         ports for the search and the Port menu, separated by '"
      << (CurrentPlatform() == Platform::kWindows ? ';' : ':')
      << "'\n"
         "                           (default: the system's serial ports)\n"
         "  LUMOLOADER_VERSIONS_URL  where the start-up check fetches the versions file\n"
         "  LUMOLOADER_TRACE         write every exchange on the wire to this file as text\n"
      << (CurrentPlatform() == Platform::kWindows
              ? "  LOCALAPPDATA             folder of the settings\n"
              : "  XDG_CONFIG_HOME          folder of the settings (default: ~/.config)\n")
      << "  QT_QPA_PLATFORM          Qt's display platform (xcb, wayland, offscreen)\n";
}

}  // namespace

// The first match in the list wins: "--version --help" prints the version. Unknown arguments
// before it do not stop the search, and an empty list gives nullopt.
std::optional<int> AnswerHelpOrVersion(const std::vector<std::string>& arguments,
                                       std::ostream& out) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--help" || arguments[i] == "-h") {
      PrintUsage(out);
      return kExitOk;
    }
    if (arguments[i] == "--version") {
      out << "lumoloader " << versioncheck::ToolVersion() << "\n";
      return kExitOk;
    }
  }
  return std::nullopt;
}

// Names only the first argument left over: with "a.hex b.hex" the message quotes a.hex. The size
// check also covers an empty list, so arguments[1] exists below it.
std::optional<int> RefuseOtherArguments(const std::vector<std::string>& arguments,
                                        std::ostream& err) {
  if (arguments.size() <= 1) return std::nullopt;
  err << "lumoloader: the window takes no argument \"" << arguments[1] << "\"\n"
      << "Run with --help for more information.\n";
  return kExitUsage;
}

}  // namespace lumo::app
