// --check-version on Linux and macOS. The check runs in
// lumoloader-check-version, found beside this program, so that
// lumoloader-cli loads no Qt for its other modes: the program is started
// directly (no shell) with a fixed argument list, and shares stdout and
// stderr with this one.
#include <limits.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

extern char** environ;

namespace lumo::cli {
namespace {

constexpr const char* kCheckProgram = "lumoloader-check-version";

// The full path of this program, or "" when the system does not tell.
std::string OwnPath() {
#ifdef __APPLE__
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> path(size + 1, '\0');
  if (_NSGetExecutablePath(path.data(), &size) != 0) return {};
  char resolved[PATH_MAX];
  return ::realpath(path.data(), resolved) != nullptr ? std::string(resolved) : std::string();
#else
  std::vector<char> path(PATH_MAX + 1, '\0');
  ssize_t length = ::readlink("/proc/self/exe", path.data(), PATH_MAX);
  if (length <= 0) return {};
  return std::string(path.data(), static_cast<std::size_t>(length));
#endif
}

}  // namespace

int RunCheckVersion() {
  const std::string own = OwnPath();
  const std::size_t slash = own.rfind('/');
  if (slash == std::string::npos) {
    std::cerr << "lumoloader-cli: cannot find its own folder to run " << kCheckProgram << '\n';
    return kExitFailed;
  }
  const std::string program = own.substr(0, slash + 1) + kCheckProgram;
  std::string name = kCheckProgram;
  char* argv[] = {name.data(), nullptr};

  std::cout << std::flush;
  pid_t child = 0;
  int error = ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ);
  if (error == ENOENT) {
    // Debian splits the programs: lumoloader-cli alone brings no Qt, the
    // check comes with the window's package.
    std::cerr << "lumoloader-cli: --check-version needs " << program
              << ", which is not installed; it comes with the window's package: "
                 "apt install lumoloader\n";
    return kExitFailed;
  }
  if (error != 0) {
    std::cerr << "lumoloader-cli: cannot run " << program << ": " << std::strerror(error) << '\n';
    return kExitFailed;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      std::cerr << "lumoloader-cli: lost " << program << ": " << std::strerror(errno) << '\n';
      return kExitFailed;
    }
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : kExitFailed;
}

}  // namespace lumo::cli
