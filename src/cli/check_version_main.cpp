// lumoloader-check-version: the version check for lumoloader-cli
// --check-version, which runs this program from its own folder so that it
// need not load Qt itself. Takes no arguments but --help and --version; its
// help is also its manual page.
#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/help_formatter.h"
#include "cli/version_check_here.h"

int main(int argc, char** argv) {
  using namespace lumo::cli;
  CLI::App app{
      "Tells whether a newer Lumoloader is published: the version check of the window's "
      "start-up and of lumoloader-cli --check-version, which runs this program.",
      "lumoloader-check-version"};
  app.set_version_flag("--version", std::string("lumoloader-check-version ") + LUMO_VERSION);
  app.allow_windows_style_options(false);
  UseHelpFormatter(app);
  app.footer(
      "Exit status:\n"
      "  0  a published version was read and compared, newer or not\n"
      "  1  no published version could be read (the log line says why)\n"
      "  2  a usage error: nothing was done\n"
      "\n"
      "Environment:\n"
      "  LUMOLOADER_VERSIONS_URL  where the versions file is fetched (default:\n"
      "                           " LUMO_VERSIONS_URL ")\n");
  if (const std::optional<int> status = ParseOrExit(app, argc, argv, kExitUsage)) return *status;
  return RunVersionCheckHere();
}
