/*
 * Writes through stdio and leaves usage text on stderr, so stdout carries nothing but JSON lines;
 * the raw arguments are scanned because a refused command line may never set the parsed flag.
 */
#include "cli/json_output.h"

#include <cstdio>
#include <iostream>

#include "cli/commands.h"
#include "cli/json_events.h"

namespace lumo::cli {

void WriteStdoutLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

int UsageError(const std::string& text, bool json) {
  std::cerr << "lumoloader-cli: " << text << '\n' << std::flush;
  if (json) WriteStdoutLine(UsageResultLine(text));
  return kExitUsage;
}

bool AsksForJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") return false;
    if (arg == "--json") return true;
  }
  return false;
}

}  // namespace lumo::cli
