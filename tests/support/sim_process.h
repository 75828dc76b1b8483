// Runs lumoloader-sim (LUMO_SIM_PATH) as a child process for a test.
//
//   lumo::testing::SimProcess sim({"--identity", "1234"});
//   ASSERT_TRUE(sim.Ok()) << sim.Error();
//   port.OpenPort(sim.Path());            // the pseudo-terminal it serves
//   ...
//   int status = sim.Stop();              // SIGTERM, wait; 0 = clean exit
//
// Stop() writes the sim's --dump and --transcript files before it returns;
// the destructor stops a sim still running.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace lumo::testing {

class SimProcess {
 public:
  explicit SimProcess(const std::vector<std::string>& args = {}, const ChildOptions& options = {})
      : child_(Argv(args), options) {
    if (!child_.Started()) {
      error_ = std::string("cannot start ") + LUMO_SIM_PATH;
      return;
    }
    // The first line is the port's path; a sim that fails exits instead.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (child_.out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < limit &&
           child_.Collect(100)) {
    }
    std::size_t end = child_.out.find('\n');
    if (end != std::string::npos) path_ = child_.out.substr(0, end);
    if (path_.empty()) error_ = "the sim printed no port path (bad arguments?)";
  }

  bool Ok() const { return child_.Running() && !path_.empty(); }
  const std::string& Error() const { return error_; }
  // The pseudo-terminal the sim serves, e.g. /dev/pts/7.
  const std::string& Path() const { return path_; }
  pid_t Pid() const { return child_.Pid(); }

  // SIGTERM and wait. Returns the exit status (0 clean; 128 + n after signal
  // n). Later calls return the same.
  int Stop() { return child_.Stop(); }

 private:
  static std::vector<std::string> Argv(const std::vector<std::string>& args) {
    std::vector<std::string> argv{LUMO_SIM_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  ChildProcess child_;
  std::string path_;
  std::string error_;
};

}  // namespace lumo::testing
