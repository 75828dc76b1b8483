// lumoloader-cli (LUMO_CLI_PATH) as a child process for a test:
//
//   lumo::testing::CliProcess cli({"--port", sim.Path(), file}, config.Path());
//   EXPECT_EQ(cli.Wait(), 0) << cli.out << cli.err;
//
// A test that starts the tool through another program (strace, a shell that
// sets a limit) puts CliCommand after that program's arguments and starts it
// with CliOptions.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"

namespace lumo::testing {

// A port list in which the tool finds no instrument.
inline const std::string kNoPorts = "/nonexistent/lumo-tty";

// The tool with `args`.
inline std::vector<std::string> CliCommand(const std::vector<std::string>& args) {
  std::vector<std::string> argv{LUMO_CLI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// `options` with the tool's own configuration folder, never the user's, and
// its own port list.
inline ChildOptions CliOptions(const std::string& config_home, ChildOptions options = {},
                               const std::string& ports = kNoPorts) {
  options.env.push_back("XDG_CONFIG_HOME=" + config_home);
  options.env.push_back("LUMOLOADER_PORTS=" + ports);
  return options;
}

class CliProcess : public ChildProcess {
 public:
  CliProcess(const std::vector<std::string>& args, const std::string& config_home,
             ChildOptions options = {}, const std::string& ports = kNoPorts)
      : ChildProcess(CliCommand(args), CliOptions(config_home, std::move(options), ports)) {}

  // Its stdout as lines.
  std::vector<std::string> Lines() const { return SplitLines(out); }
};

}  // namespace lumo::testing
