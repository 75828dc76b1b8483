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

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace lumo::testing {

class SimProcess {
 public:
  explicit SimProcess(const std::vector<std::string>& args = {},
                      const std::string& program = LUMO_SIM_PATH) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
      error_ = "pipe failed";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      pid_ = -1;
      error_ = "cannot start " + program;
      return;
    }
    stdout_ = out[0];
    // The first line is the port's path; a sim that fails exits instead.
    char c;
    while (true) {
      pollfd p{stdout_, POLLIN, 0};
      int ready = ::poll(&p, 1, 10000);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      ssize_t n = ::read(stdout_, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || c == '\n') break;
      path_.push_back(c);
    }
    if (path_.empty()) error_ = "the sim printed no port path (bad arguments?)";
  }
  ~SimProcess() { Stop(); }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  bool Ok() const { return pid_ > 0 && !path_.empty(); }
  const std::string& Error() const { return error_; }
  // The pseudo-terminal the sim serves, e.g. /dev/pts/7.
  const std::string& Path() const { return path_; }
  pid_t Pid() const { return pid_; }

  // SIGTERM and wait. Returns the exit status (0 clean), or -1 when the sim
  // was not running or died from a signal. Later calls return the same.
  int Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
    }
    if (stdout_ >= 0) ::close(stdout_);
    stdout_ = -1;
    return exit_status_;
  }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  int exit_status_ = -1;
  std::string path_;
  std::string error_;
};

}  // namespace lumo::testing
