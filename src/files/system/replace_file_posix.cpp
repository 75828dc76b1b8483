// The atomic replace on Linux and macOS: a new file of a fresh name in the
// target's folder, flushed, renamed over the target, and the folder flushed.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "files/file_kind.h"
#include "files/replace_file.h"

namespace lumo {
namespace {

std::string RefusalOf(const struct stat& status) {
  if (S_ISLNK(status.st_mode)) return "it is a symbolic link";
  return NotRegularFile(TypeOfMode(status.st_mode));
}

std::string SystemMessage(int error_number) { return std::strerror(error_number); }

// No signal handler runs while it lives: a Ctrl+C that removes the
// temporary file cannot come between the two exchanges of a refused rename.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

bool NotSupported(int error_number) {
  return error_number == EINVAL || error_number == ENOSYS || error_number == EOPNOTSUPP;
}

}  // namespace

ReplacementFile::~ReplacementFile() {
  Discard();
  if (folder_handle_ >= 0) ::close(static_cast<int>(folder_handle_));
}

void ReplacementFile::Open() {
  const std::filesystem::path path(target_);
  name_ = path.filename().string();
  folder_ = path.has_parent_path() ? path.parent_path().string() : ".";
  struct stat status {};
  if (::lstat(target_.c_str(), &status) == 0) {
    problem_ = RefusalOf(status);
    if (!problem_.empty()) return;
    mode_ = status.st_mode & 07777;
  } else if (errno != ENOENT && errno != ENOTDIR) {
    problem_ = SystemMessage(errno);
    return;
  }
  if (name_.empty() || name_ == "." || name_ == "..") {
    problem_ = "it names a folder, not a file";
    return;
  }
  const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    if (errno == ENOENT) {
      problem_ = "its folder " + folder_ + " does not exist";
    } else if (errno == ENOTDIR) {
      problem_ = folder_ + " is not a folder";
    } else {
      problem_ = NoFileInFolder(folder_, SystemMessage(errno));
    }
    return;
  }
  folder_handle_ = folder;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = TemporaryName(name_);
    // Exclusive and not through a link: a name that exists (a planted file
    // or link included) is never opened, only another name tried.
    const int fd =
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      file_ = fd;
      temporary_name_ = name;
      temporary_ =
          (path.has_parent_path() ? (path.parent_path() / name) : std::filesystem::path(name))
              .string();
      // A replaced file keeps its permissions; a new one gets the usual
      // ones (0666 less the umask).
      if (mode_ != 0 && ::fchmod(fd, static_cast<mode_t>(mode_)) != 0) {
        Refuse(SystemMessage(errno));
      }
      return;
    }
    if (errno != EEXIST) {
      problem_ = NoFileInFolder(folder_, SystemMessage(errno));
      return;
    }
  }
  problem_ = NoFileInFolder(folder_, "every name tried was taken");
}

std::string ReplacementFile::Store(std::string_view bytes) {
  if (!problem_.empty()) return problem_;
  if (stored_ || file_ < 0) return Refuse("it was written already");
  const int fd = static_cast<int>(file_);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Refuse(SystemMessage(n < 0 ? errno : EIO));
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    return Refuse("it could not be flushed to the disk (" + SystemMessage(errno) + ")");
  }
  file_ = -1;
  if (::close(fd) != 0) return Refuse(SystemMessage(errno));
  std::string reason;
  {
    SignalsHeld held;
    reason = Rename();
  }
  if (!reason.empty()) return Refuse(reason);
  temporary_.clear();
  stored_ = true;
  // The rename itself on the disk. A file system that cannot flush a folder
  // says EINVAL: its renames need no flush.
  if (::fsync(static_cast<int>(folder_handle_)) != 0 && errno != EINVAL) {
    problem_ = "it is in place, but its folder could not be flushed to the disk (" +
               SystemMessage(errno) + ")";
    return problem_;
  }
  return {};
}

std::string ReplacementFile::Rename() {
  const int folder = static_cast<int>(folder_handle_);
  const char* from = temporary_name_.c_str();
  const char* to = name_.c_str();
#if defined(__linux__) && defined(RENAME_EXCHANGE)
  // Nothing at the name: the rename may not replace what appears meanwhile.
  if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return {};
  if (errno == EEXIST) {
    // Something at the name: swap it with the new file in one step, then
    // look at what was swapped out, which is exactly what the rename
    // replaced. What is no regular file goes back where it was.
    if (::renameat2(folder, from, folder, to, RENAME_EXCHANGE) == 0) {
      struct stat replaced {};
      std::string refusal = ::fstatat(folder, from, &replaced, AT_SYMLINK_NOFOLLOW) == 0
                                ? RefusalOf(replaced)
                                : SystemMessage(errno);
      if (refusal.empty()) {
        ::unlinkat(folder, from, 0);
        return {};
      }
      if (::renameat2(folder, from, folder, to, RENAME_EXCHANGE) != 0) {
        // The new file keeps the name and what was there keeps the
        // temporary one: neither is removed.
        temporary_.clear();
        return refusal + "; it was moved to " + temporary_name_ + " and could not be put back (" +
               SystemMessage(errno) + ")";
      }
      return refusal;
    }
    if (!NotSupported(errno)) return SystemMessage(errno);
  } else if (!NotSupported(errno)) {
    return SystemMessage(errno);
  }
#endif
  // A file system without these renames: the name is looked at just before.
  struct stat current {};
  if (::fstatat(folder, to, &current, AT_SYMLINK_NOFOLLOW) == 0) {
    if (std::string refusal = RefusalOf(current); !refusal.empty()) return refusal;
  }
  if (::renameat(folder, from, folder, to) != 0) return SystemMessage(errno);
  return {};
}

void ReplacementFile::Discard() {
  if (file_ >= 0) {
    ::close(static_cast<int>(file_));
    file_ = -1;
  }
  if (!temporary_.empty()) {
    ::unlinkat(static_cast<int>(folder_handle_), temporary_name_.c_str(), 0);
    temporary_.clear();
  }
}

}  // namespace lumo
