// The settings file's calls on Linux and macOS.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "settings/settings_system.h"

namespace lumo {

std::string ProgramFolder() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().string();
}

std::optional<std::string> AccountHome() {
  const passwd* entry = ::getpwuid(::getuid());
  if (entry == nullptr || entry->pw_dir == nullptr || *entry->pw_dir == '\0') return std::nullopt;
  return std::string(entry->pw_dir);
}

std::optional<FileLockHandle> TakeFileLock(const std::string& path, std::string* problem) {
  // Never through a link planted in the lock file's place.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    *problem = std::strerror(errno);
    return std::nullopt;
  }
  // flock, not fcntl: its lock belongs to the open file, so two savers in
  // one process exclude each other too.
  int result;
  do {
    result = ::flock(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    *problem = std::strerror(errno);
    ::close(fd);
    return std::nullopt;
  }
  return fd;
}

void ReleaseFileLock(FileLockHandle handle) {
  ::close(static_cast<int>(handle));  // releases the lock
}

}  // namespace lumo
