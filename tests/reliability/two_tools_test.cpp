// Two copies of lumoloader-cli on one instrument: the second is refused the
// port and says so, and the first, in the middle of programming, carries on
// to the end undisturbed. Real time: the restart wait is the real 3 s.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/sim_process.h"
#include "support/temp_folder.h"
#include "update/update_run.h"
#include "update/update_run_fixture.h"

extern char** environ;

namespace lumo::testing {
namespace {

// lumoloader-cli as a child process whose output is read line by line.
class CliProcess {
 public:
  CliProcess(const std::vector<std::string>& args, const std::string& config_home,
             const std::string& stderr_path) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv_text{LUMO_CLI_PATH};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Its settings file lives in the test's folder, never in the user's.
    std::vector<std::string> env_text = {"XDG_CONFIG_HOME=" + config_home, "HOME=" + config_home};
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      if (entry.rfind("XDG_CONFIG_HOME=", 0) != 0 && entry.rfind("HOME=", 0) != 0) {
        env_text.push_back(entry);
      }
    }
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    if (::posix_spawn(&pid_, LUMO_CLI_PATH, &actions, nullptr, argv.data(), env.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    stdout_ = out[0];
  }
  ~CliProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (stdout_ >= 0) ::close(stdout_);
  }
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  bool Started() const { return pid_ > 0; }

  // Reads output until a line equal to `line` has come (true) or the output
  // ended (false). The limit only keeps a broken build from hanging the suite.
  bool WaitForLine(const std::string& line) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    std::size_t seen = 0;
    while (std::chrono::steady_clock::now() < limit) {
      for (; seen < lines_.size(); ++seen) {
        if (lines_[seen] == line) return true;
      }
      if (!ReadSome(1000)) return false;
    }
    return false;
  }

  // Reads everything up to the end of the output, then the exit status.
  int Wait() {
    while (ReadSome(1000)) {
    }
    int status = 0;
    if (pid_ > 0) {
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return exit_status_;
  }

  const std::vector<std::string>& Lines() const { return lines_; }
  std::string Output() const {
    std::string text;
    for (const auto& l : lines_) text += "  | " + l + "\n";
    return text;
  }

 private:
  // False at the end of the output.
  bool ReadSome(int timeout_ms) {
    if (stdout_ < 0) return false;
    pollfd p{stdout_, POLLIN, 0};
    int ready = ::poll(&p, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) return true;
    if (ready == 0) return true;
    char buffer[4096];
    ssize_t n = ::read(stdout_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) {
      if (!partial_.empty()) lines_.push_back(partial_);
      partial_.clear();
      ::close(stdout_);
      stdout_ = -1;
      return false;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == '\n') {
        lines_.push_back(partial_);
        partial_.clear();
      } else {
        partial_.push_back(buffer[i]);
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  int stdout_ = -1;
  int exit_status_ = -1;
  std::string partial_;
  std::vector<std::string> lines_;
};

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(TwoTools, SecondIsRefusedThePortAndFirstCompletes) {
  TempFolder folder;
  // Eight program blocks; read-backs paced at 9600 bit/s keep the first
  // tool programming for a good two seconds.
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> runs;
  for (std::uint32_t b = 0; b < 8; ++b) {
    runs.push_back({0x1000 + b * 0x100, ProgramBytes(256, static_cast<std::uint8_t>(b * 3 + 1))});
  }
  const std::string firmware = folder / "firmware.hex";
  TempFolder::WriteFile(firmware, HexText(runs));

  const std::string dump = folder / "dump.txt";
  SimProcess sim({"--baud", "9600", "--dump", dump});
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  const std::vector<std::string> args = {firmware, "--port", sim.Path(), "--baud", "115200"};

  CliProcess first(args, folder.Path(), folder / "first.err");
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(first.WaitForLine("Programming...")) << first.Output();

  CliProcess second(args, folder.Path(), folder / "second.err");
  ASSERT_TRUE(second.Started());
  EXPECT_EQ(second.Wait(), 1) << second.Output();
  EXPECT_TRUE(Contains(second.Lines(), "Try to connect to port " + sim.Path())) << second.Output();
  EXPECT_TRUE(Contains(second.Lines(), kConnectionErrorLine)) << second.Output();
  EXPECT_FALSE(Contains(second.Lines(), "Erasing...")) << second.Output();

  EXPECT_EQ(first.Wait(), 0) << first.Output();
  EXPECT_FALSE(first.Lines().empty());
  if (!first.Lines().empty()) {
    EXPECT_EQ(first.Lines().back(), kClosingLine) << first.Output();
  }

  // And the instrument holds what the first tool wrote, all of it.
  sim.Stop();
  std::ifstream in(dump);
  std::set<std::string> memory;
  for (std::string line; std::getline(in, line);) memory.insert(line);
  EXPECT_EQ(memory.size(), 8u * 16u);
}

}  // namespace
}  // namespace lumo::testing
