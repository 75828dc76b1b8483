// lumoloader-cli (LUMO_CLI_PATH) as a child process for a test:
//
//   lumo::testing::CliProcess cli({"--port", sim.Path(), file}, config.Path());
//   EXPECT_EQ(cli.Wait(), 0) << cli.out << cli.err;
#pragma once

#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/pty.h"

namespace lumo::testing {

// lumoloader-cli with its own (empty) configuration folder and port list;
// stderr goes to `terminal` when one is given.
class CliProcess : public ChildProcess {
 public:
  CliProcess(const std::vector<std::string>& args, const std::string& config_home,
             const Pty* terminal = nullptr, const std::string& ports = "/nonexistent/lumo-tty")
      : ChildProcess(Argv(args), Options(config_home, terminal, ports)) {}

 private:
  static ChildOptions Options(const std::string& config_home, const Pty* terminal,
                              const std::string& ports) {
    ChildOptions options;
    options.env = {"XDG_CONFIG_HOME=" + config_home, "LUMOLOADER_PORTS=" + ports};
    options.stderr_terminal = terminal;
    return options;
  }
  static std::vector<std::string> Argv(const std::vector<std::string>& args) {
    std::vector<std::string> argv{LUMO_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
};

}  // namespace lumo::testing
