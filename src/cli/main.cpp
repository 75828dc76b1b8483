// lumoloader-cli: the update run from a terminal, plus --verify, --read,
// --inspect and --check-version.
#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/commands.h"

int main(int argc, char** argv) {
  using namespace lumo::cli;
  CLI::App app{"Updates the firmware and resources of a Velmira Lumo instrument.",
               "lumoloader-cli"};
  app.set_version_flag("--version", std::string("lumoloader-cli ") + LUMO_VERSION);
  // The same command line on every system: on Windows CLI11 would otherwise
  // take "/name" for an option, and a file given as /path/sample.hex with it.
  app.allow_windows_style_options(false);

  std::string inspect_file;
  bool check_version = false;
  UpdateOptions update;
  std::string port, baud, verify_file, read_file, backup_file, trace_file;

  auto* inspect = app.add_option("--inspect", inspect_file,
                                 "Check and decode FILE and print what would be written; "
                                 "opens no port")
                      ->type_name("FILE");
  auto* check = app.add_flag("--check-version", check_version,
                             "Check whether a newer Lumoloader is published");
  auto* port_opt = app.add_option("--port", port,
                                  "\"Autosearch\" or the port to use (default: the saved choice)");
  auto* baud_opt = app.add_option("--baud", baud, "Speed in bit/s (default: the saved choice)");
  auto* full_opt = app.add_flag(
      "--full", update.full, "Full firmware and resources update (rewrites every resource block)");
  auto* file_opt = app.add_option("FILE", update.file, "Firmware file (Intel HEX) to flash");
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

  inspect->excludes(check)->excludes(file_opt)->excludes(port_opt)->excludes(baud_opt)->excludes(
      full_opt);
  check->excludes(file_opt)->excludes(port_opt)->excludes(baud_opt)->excludes(full_opt);
  for (auto* mode : {verify, read}) {
    mode->excludes(inspect)->excludes(check)->excludes(file_opt)->excludes(full_opt)->excludes(
        backup);
  }
  verify->excludes(read);
  backup->needs(file_opt);
  trace->excludes(inspect)->excludes(check);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }

  if (*inspect) return RunInspect(inspect_file);
  if (check_version) return RunCheckVersion();
  if (*verify) {
    update.mode = UpdateOptions::Mode::kVerify;
    update.file = verify_file;
  } else if (*read) {
    update.mode = UpdateOptions::Mode::kRead;
    update.file = read_file;
  } else if (!*file_opt) {
    std::cerr << "lumoloader-cli: a firmware FILE, --verify FILE, --read OUT.hex, --inspect FILE "
                 "or --check-version is needed\n"
              << "Run with --help for more information.\n";
    return kExitUsage;
  }
  if (*port_opt) update.port = port;
  if (*baud_opt) update.baud = baud;
  if (*backup) update.backup = backup_file;
  if (*trace) update.trace = trace_file;
  return RunUpdate(update);
}
