// Where lumoloader-cli's JSON lines go: stdout, a whole line at a time, and
// how a usage error ends with --json.
#pragma once

#include <string>
#include <string_view>

namespace lumo::cli {

// Writes `line` to stdout in one call and flushes it, so a script reading
// the pipe sees each event as it happens.
void WriteStdoutLine(std::string_view line);

// A usage error: "lumoloader-cli: TEXT" on stderr, and with --json the
// result line that says so on stdout. Returns kExitUsage.
int UsageError(const std::string& text, bool json);

// True when the command line asks for --json (before a "--" that ends the
// options): a command line CLI11 refuses still gets its result line.
bool AsksForJson(int argc, char** argv);

}  // namespace lumo::cli
