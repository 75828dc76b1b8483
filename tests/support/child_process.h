// A program run as a child process by a test or a benchmark.
//
//   ChildOptions options;
//   options.env = {"XDG_CONFIG_HOME=" + folder};
//   ChildProcess cli({LUMO_CLI_PATH, "--port", path, file}, options);
//   ASSERT_TRUE(cli.Started());
//   cli.WaitFor("Programming...\n", cli.out);
//   EXPECT_EQ(cli.Wait(), 0) << cli.out << cli.err;
//
// Its stdout and stderr are collected into `out` and `err` while the caller
// waits, unless the options send them elsewhere. The destructor kills a child
// that still runs.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/pty.h"

extern char** environ;

namespace lumo::testing {

struct ChildOptions {
  std::vector<std::string> env;  // NAME=value entries that replace the inherited NAME
  std::string stdout_path;       // stdout into this file instead of `out`
  std::string stderr_path;       // stderr into this file instead of `err`
  const Pty* stderr_terminal =
      nullptr;               // stderr on this pseudo-terminal, `err` read from its master
  bool search_path = false;  // look argv[0] up on PATH
};

class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> argv, const ChildOptions& options = {}) {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.stdout_path.empty()) {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.stdout_path.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else if (::pipe2(out, O_CLOEXEC) == 0) {
      posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    }
    if (!options.stderr_path.empty()) {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.stderr_path.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else if (options.stderr_terminal != nullptr) {
      err[0] = ::fcntl(options.stderr_terminal->MasterFd(), F_DUPFD_CLOEXEC, 0);
      err[1] = ::open(options.stderr_terminal->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    } else if (::pipe2(err, O_CLOEXEC) == 0) {
      posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    }

    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      bool replaced = false;
      for (const std::string& own : options.env) {
        replaced |= entry.compare(0, own.find('=') + 1, own, 0, own.find('=') + 1) == 0;
      }
      if (!replaced) env_text.push_back(entry);
    }
    env_text.insert(env_text.end(), options.env.begin(), options.env.end());
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    int rc = options.search_path
                 ? ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data())
                 : ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid_ = -1;
    for (int* pipe : {out, err}) {
      if (pipe[1] >= 0) ::close(pipe[1]);
    }
    stdout_ = out[0];
    stderr_ = err[0];
  }
  ~ChildProcess() {
    if (pid_ > 0) Stop(SIGKILL);
    for (int fd : {stdout_, stderr_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0 || exit_status_ >= 0; }
  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  void Signal(int signal) {
    if (pid_ > 0) ::kill(pid_, signal);
  }

  // One round of reading for up to `timeout_ms`; false once both collected
  // streams have ended (or there are none).
  bool Collect(int timeout_ms) {
    pollfd fds[2] = {{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}};
    if (fds[0].fd < 0 && fds[1].fd < 0) return false;
    int ready = ::poll(fds, 2, timeout_ms);
    if (ready < 0 && errno != EINTR) return false;
    Drain(fds[0], stdout_, out);
    Drain(fds[1], stderr_, err);
    return true;
  }

  // Collects output until `stream` (out or err) holds `text` (true) or the
  // output has ended without it (false).
  bool WaitFor(const std::string& text, const std::string& stream) {
    while (stream.find(text) == std::string::npos) {
      if (!Collect(100)) return stream.find(text) != std::string::npos;
    }
    return true;
  }

  // Collects everything, then returns the exit status (128 + n after signal
  // n). With `repeat`, sends that signal every 50 ms until the output ends.
  // Later calls return the same.
  int Wait(int repeat = 0) {
    while (Collect(repeat != 0 ? 50 : 100)) {
      if (repeat != 0) Signal(repeat);
    }
    while (pid_ > 0 && !Reaped(1000)) {
    }
    return exit_status_;
  }

  // `signal`, then Wait.
  int Stop(int signal = SIGTERM) {
    Signal(signal);
    return Wait();
  }

  // Waits up to `timeout_ms` for the child to end, without reading its
  // output; true once it has ended and been reaped.
  bool Reaped(int timeout_ms) {
    if (pid_ <= 0) return true;
    if (TryReap()) return true;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, timeout_ms);
      ::close(pidfd);
    } else {
      ::usleep(static_cast<useconds_t>(timeout_ms) * 1000);
    }
    return TryReap();
  }

  // The child's own CPU time, once reaped.
  const rusage& Usage() const { return usage_; }

  std::string out;
  std::string err;

 private:
  bool TryReap() {
    int status = 0;
    pid_t done = ::wait4(pid_, &status, WNOHANG, &usage_);
    if (done == 0 || (done < 0 && errno == EINTR)) return false;
    exit_status_ = done < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
    return true;
  }

  static void Drain(const pollfd& fd, int& owned, std::string& text) {
    if (fd.fd < 0 || fd.revents == 0) return;
    char buffer[4096];
    ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {  // end, or EIO once a terminal's other side closed
      ::close(owned);
      owned = -1;
    }
  }

  pid_t pid_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  int exit_status_ = -1;
  rusage usage_{};
};

// What `work` returned in a forked copy of this process, so that what it
// changes (a limit, its user, a signal's handling) stays there, and the
// child's wait status; a child that could not report gives its status alone.
struct ForkedRun {
  std::string text;
  int status = -1;
};

inline ForkedRun RunForked(const std::function<std::string()>& work) {
  int channel[2];
  if (::pipe(channel) != 0) return {};
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    return {};
  }
  if (child == 0) {
    ::close(channel[0]);
    const std::string text = work();
    const bool written =
        ::write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(channel[1]);
  ForkedRun run;
  char buffer[512];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
    run.text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(channel[0]);
  if (::waitpid(child, &run.status, 0) != child) run.status = -1;
  return run;
}

// `text` cut into lines, without their line ends.
inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace lumo::testing
