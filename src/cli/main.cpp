// lumoloader-cli: the update run from a terminal, plus --verify, --read,
// --inspect, --list-ports and --check-version. The help is also the manual
// page (help2man reads it at build time) and the source of the shell
// completion's options, so every option and its argument's kind is told
// there.
#include <CLI/CLI.hpp>
#include <cstddef>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/help_formatter.h"
#include "cli/json_events.h"
#include "cli/json_output.h"
#include "common/platform.h"
#include "settings/port_choices.h"
#include "settings/settings_file.h"
#include "update/run_request.h"

namespace {

// Built from kMenuSpeeds so that the help follows the window's menu when the list changes.
std::string BaudHelp() {
  std::string text = "Speed in bit/s, at least " + std::to_string(lumo::LowestUsableSpeed()) +
                     "; the window offers";
  for (std::size_t i = 0; i < lumo::kMenuSpeeds.size(); ++i) {
    // Picks what goes before each speed: a space before the first, " and " before the last, a
    // comma otherwise. Three speeds A, B and C read " A, B and C"; a single one gets just the
    // space, since the first test wins.
    text += i == 0 ? " " : i + 1 == lumo::kMenuSpeeds.size() ? " and " : ", ";
    text += lumo::kMenuSpeeds[i];
  }
  return text + " (default: the saved choice)";
}

std::string HelpFooter() {
  const bool windows = lumo::CurrentPlatform() == lumo::Platform::kWindows;
  // The explicit std::string makes each + below a string join; two bare literals could not be
  // added. The text is laid out by hand, so a changed line needs its own line break and
  // indentation.
  return std::string(
             "The log goes to stdout, the progress to stderr: one live line on a terminal,\n"
             "otherwise \"progress: TEXT\" and \"percent: TEXT\" lines. With --json, stdout\n"
             "carries one JSON object per line instead (schema 2: start, log, progress,\n"
             "result) and stderr no progress. Ctrl+C stops the run as the window's Abort\n"
             "does; a second Ctrl+C ends the program at once.\n"
             "\n"
             "With --port given more than once, one run on each port at the same time: each\n"
             "log and progress line starts with \"[PORT] \", a terminal shows one live\n"
             "progress line per port, and a table of each port's outcome and time ends the\n"
             "output. OUT of --read and --backup, and the --trace file, must then hold\n"
             "{port}, replaced by the port's name with '/', '\\' and ':' as '_'. With --json\n"
             "every object carries \"port\", each port's run has its start and result, and\n"
             "a last result without \"port\" is the whole command's; --log-dir writes each\n"
             "port's files. Ctrl+C stops every run.\n"
             "\n"
             "Exit status:\n"
             "  0    the update, the comparison or the copy completed (on every port), or\n"
             "       what was asked for was printed\n"
             "  1    it ended otherwise on some port (the log says why)\n"
             "  2    a usage error: nothing was done\n"
             "  130  stopped by Ctrl+C\n"
             "\n"
             "Files:\n"
             "  ") +
         lumo::DocumentedSettingsPath() +
         "\n"
         "                           the window's saved port and speed: the defaults of\n"
         "                           --port and --baud, never changed by this program\n"
         "\n"
         "Environment:\n"
         "  LUMOLOADER_PORTS         ports for the search, separated by '" +
         (windows ? ';' : ':') +
         "' (default: the\n"
         "                           system's serial ports)\n"
         "  LUMOLOADER_VERSIONS_URL  where --check-version fetches the versions file\n" +
         (windows ? "  LOCALAPPDATA             folder of the settings\n"
                  : "  XDG_CONFIG_HOME          folder of the settings (default: ~/.config)\n");
}

}  // namespace

// Declares the options, then the rules on which may go together, then parses, and at last hands
// over to one Run function, whose return value becomes the exit status. The rules must stand
// before the parse, because CLI11 checks them there; the code after it relies on them and does not
// test for clashing modes again.
int main(int argc, char** argv) {
  using namespace lumo::cli;
  CLI::App app{"Updates the firmware and resources of a Velmira Lumo instrument.",
               "lumoloader-cli"};
  app.set_version_flag("--version", std::string("lumoloader-cli ") + LUMO_VERSION);
  app.footer(HelpFooter());
  // The same command line on every system: on Windows CLI11 would otherwise
  // take "/name" for an option, and a file given as /path/sample.hex with it.
  app.allow_windows_style_options(false);
  UseHelpFormatter(app);

  // CLI11 keeps references to these variables and fills them during the parse, so they have to
  // live until it is over.
  std::string inspect_file;
  bool check_version = false, list_ports = false, details = false;
  // --full, FILE, --json and --wait are stored straight into this. The other run options land in
  // the locals below and are copied over once the mode is known.
  UpdateOptions update;
  std::vector<std::string> ports;
  std::string baud, verify_file, read_file, backup_file, trace_file, log_dir;

  auto* inspect = app.add_option("--inspect", inspect_file,
                                 "Check and decode FILE and print what would be written; "
                                 "opens no port")
                      ->type_name("FILE");
  auto* check = app.add_flag("--check-version", check_version,
                             "Check whether a newer Lumoloader is published");
  auto* list = app.add_flag("--list-ports", list_ports,
                            "Print the ports the search would try, one per line, in its order; "
                            "opens no port");
  auto* details_opt =
      app.add_flag("--details", details,
                   "With --list-ports: each port's description beside its name (the USB "
                   "adapter's maker, product, serial number and VID:PID, where known)")
          ->needs(list);
  // A vector option would by default take all the values that follow it, so "--port COM5
  // sample.hex" would make sample.hex a second port. With allow_extra_args(false) each --port
  // takes one value, and repeating the option adds another.
  auto* port_opt = app.add_option("--port", ports,
                                  "\"Autosearch\" or the port to use (default: the saved choice); "
                                  "given more than once, one run on each port at the same time")
                       ->type_name("PORT")
                       ->allow_extra_args(false);
  auto* baud_opt = app.add_option("--baud", baud, BaudHelp())->type_name("RATE");
  auto* full_opt = app.add_flag(
      "--full", update.full, "Full firmware and resources update (rewrites every resource block)");
  // A name without dashes makes this a positional argument: the firmware file is given bare, as in
  // "lumoloader-cli sample.hex".
  auto* file_opt =
      app.add_option("FILE", update.file, "Firmware file (Intel HEX) to flash")->type_name("FILE");
  auto* verify = app.add_option("--verify", verify_file,
                                "Compare the instrument's memory with FILE; writes nothing")
                     ->type_name("FILE");
  auto* read = app.add_option("--read", read_file,
                              "Read the instrument's firmware into OUT.hex; writes nothing")
                   ->type_name("OUT.hex");
  auto* backup = app.add_option("--backup", backup_file,
                                "Before the update erases anything, read the old firmware "
                                "into OUT.hex")
                     ->type_name("OUT.hex");
  auto* trace =
      app.add_option("--trace", trace_file, "Write every exchange on the wire to this file as text")
          ->type_name("FILE");
  auto* json = app.add_flag("--json", update.json,
                            "Write the run's events to stdout as JSON lines, one object per line");
  auto* log_dir_opt =
      app.add_option("--log-dir", log_dir,
                     "Save each run's log (with --json also its JSON lines) into a new file "
                     "in DIR, named after its port, as it goes")
          ->type_name("DIR");

  auto* wait = app.add_flag("--wait", update.wait,
                            "Wait until each port exists and its bootloader answers, checked "
                            "every half second, then start (needs named ports); an instrument "
                            "that runs its firmware is waited for until it is set into "
                            "programming mode");

  // An exclusion in CLI11 works both ways, so each pair is stated once, on either of its options.
  // --inspect works on a file alone, hence no port, speed or update option beside it.
  inspect->excludes(check)->excludes(file_opt)->excludes(port_opt)->excludes(baud_opt)->excludes(
      full_opt);
  check->excludes(file_opt)->excludes(port_opt)->excludes(baud_opt)->excludes(full_opt);
  // These two take their file as their own argument, so a bare FILE beside them is refused. --port
  // and --baud are left out of the list on purpose: both modes talk to an instrument and accept
  // them.
  for (auto* mode : {verify, read}) {
    mode->excludes(inspect)->excludes(check)->excludes(file_opt)->excludes(full_opt)->excludes(
        backup);
  }
  // Kept out of the loop above, where it would make an option exclude itself, which CLI11 rejects.
  verify->excludes(read);
  // Unlike an exclusion, a need goes one way: FILE without --backup stays valid. Since FILE rules
  // out --inspect and --check-version, --backup cannot be used with those either.
  backup->needs(file_opt);
  trace->excludes(inspect)->excludes(check);
  // These shape a run on a port, so they are refused with the two modes that start none. They stay
  // allowed with FILE, --verify and --read.
  for (auto* run_only : {json, log_dir_opt, wait}) run_only->excludes(inspect)->excludes(check);
  // --list-ports stands alone but for --details. An option added to the program has to be added to
  // this list as well, or it would be accepted beside --list-ports and have no effect there.
  for (auto* other : {inspect, check, port_opt, baud_opt, full_opt, file_opt, verify, read, backup,
                      trace, json, log_dir_opt, wait}) {
    list->excludes(other);
    details_opt->excludes(other);
  }

  // With --json a refused command line still ends with its result line.
  const bool json_asked = AsksForJson(argc, argv);
  // A status means that the program ends here, and it becomes the exit status; without one the
  // parse went through and the values above are filled in.
  if (const std::optional<int> status =
          ParseOrExit(app, argc, argv, kExitUsage, [json_asked](const std::string& message) {
            // Uses json_asked and not update.json, which a failed parse may have left unset.
            if (json_asked) WriteStdoutLine(UsageResultLine(message));
          })) {
    return *status;
  }

  // The modes that need no run return first. The exclusions above let at most one of them be
  // given, so the order of these tests does not change the outcome.
  if (list_ports) return RunListPorts(details);
  // An option pointer tests true, once dereferenced, when the option was on the command line; this
  // tells a missing option from one with an empty value.
  if (*inspect) return RunInspect(inspect_file);
  if (check_version) return RunCheckVersion();
  // Verify and read reuse update.file for their own argument: the file to compare with, or the
  // file to write. With a bare FILE neither branch runs, and both the file and the default mode
  // stay as the parse left them.
  if (*verify) {
    update.mode = UpdateOptions::Mode::kVerify;
    update.file = verify_file;
  } else if (*read) {
    update.mode = UpdateOptions::Mode::kRead;
    // Reached when no mode was chosen, for example by "--port COM5" alone, which satisfies the
    // option rules and still names nothing to do.
    update.file = read_file;
  } else if (!*file_opt) {
    const int status = UsageError(
        "a firmware FILE, --verify FILE, --read OUT.hex, --inspect FILE or --check-version is "
        "needed",
        update.json);
    // Goes to stderr, so with --json the result line remains the last thing on stdout.
    std::cerr << "Run with --help for more information.\n";
    return status;
  }
  // Empty when --port was not given; repeated ports keep the order of the command line.
  update.ports = ports;
  // Copied only when given, so that an option left out keeps the default that UpdateOptions holds
  // and can be told from one set to an empty text.
  if (*baud_opt) update.baud = baud;
  if (*backup) update.backup = backup_file;
  if (*trace) update.trace = trace_file;
  if (*log_dir_opt) update.log_dir = log_dir;
  return RunUpdate(update);
}
