#include "storage/replace_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lumo {
namespace {

// Far below any file system's limit on a name, with room for the suffix.
constexpr std::size_t kLongestKeptName = 200;

// Eight letters and digits from the system's random source: a name nobody
// can plant in advance.
std::string RandomSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device source;
  std::uint64_t bits = (static_cast<std::uint64_t>(source()) << 32) ^ source();
  std::string suffix;
  for (int i = 0; i < 8; ++i) {
    suffix.push_back(kLetters[bits % 36]);
    bits /= 36;
  }
  return suffix;
}

std::string TemporaryName(const std::string& name) {
  return name.substr(0, kLongestKeptName) + "." + RandomSuffix() + ".part";
}

std::string NoFileInFolder(const std::string& folder, const std::string& reason) {
  return "no file can be created in its folder " + folder + " (" + reason + ")";
}

#ifdef _WIN32

// The system's message without the line end and the full stop it carries.
std::string SystemMessage(DWORD error) {
  std::string text = std::system_category().message(static_cast<int>(error));
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// Why whatever is at `path` may not be replaced; empty when nothing is there
// or a regular file is. Opened without following a link, so the answer is
// about the name itself; a device name (NUL, COM1) opens as a device.
std::string RefusalOf(const std::string& path) {
  HANDLE handle = CreateFileA(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return SystemMessage(error);
  }
  std::string reason;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    reason = "it is a device, not a regular file";
  } else if (!GetFileInformationByHandle(handle, &info)) {
    reason = SystemMessage(GetLastError());
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    reason = "it is a symbolic link";
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    reason = "it is a folder, not a regular file";
  }
  CloseHandle(handle);
  return reason;
}

#else

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

std::string RefusalOf(const struct stat& status) {
  if (S_ISLNK(status.st_mode)) return "it is a symbolic link";
  if (!S_ISREG(status.st_mode))
    return std::string("it is ") + KindOf(status.st_mode) + ", not a regular file";
  return {};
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

#endif

}  // namespace

ReplacementFile::ReplacementFile(std::string target) : target_(std::move(target)) { Open(); }

ReplacementFile::~ReplacementFile() {
  Discard();
#ifndef _WIN32
  if (folder_handle_ >= 0) ::close(static_cast<int>(folder_handle_));
#endif
}

std::string ReplacementFile::Refuse(std::string reason) {
  Discard();
  problem_ = std::move(reason);
  return problem_;
}

#ifdef _WIN32

void ReplacementFile::Open() {
  const std::filesystem::path path(target_);
  name_ = path.filename().string();
  folder_ = path.has_parent_path() ? path.parent_path().string() : ".";
  if (std::string refusal = RefusalOf(target_); !refusal.empty()) {
    problem_ = refusal;
    return;
  }
  if (name_.empty() || name_ == "." || name_ == "..") {
    problem_ = "it names a folder, not a file";
    return;
  }
  const DWORD attributes = GetFileAttributesA(folder_.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    problem_ = "its folder " + folder_ + " does not exist";
    return;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    problem_ = folder_ + " is not a folder";
    return;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = TemporaryName(name_);
    const std::string temporary = (path.parent_path() / name).string();
    // Shared for deletion, so that the console's handler can remove it
    // while it is open.
    HANDLE handle = CreateFileA(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      file_ = reinterpret_cast<std::intptr_t>(handle);
      temporary_ = temporary;
      temporary_name_ = name;
      return;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      problem_ = NoFileInFolder(folder_, SystemMessage(error));
      return;
    }
  }
  problem_ = NoFileInFolder(folder_, "every name tried was taken");
}

std::string ReplacementFile::Store(std::string_view bytes) {
  if (!problem_.empty()) return problem_;
  if (stored_ || file_ == -1) return Refuse("it was written already");
  HANDLE handle = reinterpret_cast<HANDLE>(file_);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      return Refuse(SystemMessage(GetLastError()));
    }
    done += written;
  }
  if (!FlushFileBuffers(handle)) {
    return Refuse("it could not be flushed to the disk (" + SystemMessage(GetLastError()) + ")");
  }
  CloseHandle(handle);
  file_ = -1;
  if (std::string refusal = RefusalOf(target_); !refusal.empty()) return Refuse(refusal);
  // Write-through: the move is on the disk when the call returns, which is
  // what flushing the folder does elsewhere.
  if (!MoveFileExA(temporary_.c_str(), target_.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Refuse(SystemMessage(GetLastError()));
  }
  temporary_.clear();
  stored_ = true;
  return {};
}

void ReplacementFile::Discard() {
  if (file_ != -1) {
    CloseHandle(reinterpret_cast<HANDLE>(file_));
    file_ = -1;
  }
  if (!temporary_.empty()) {
    DeleteFileA(temporary_.c_str());
    temporary_.clear();
  }
}

#else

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

#endif

std::string AtomicReplace(const std::string& target, std::string_view bytes) {
  ReplacementFile file(target);
  if (!file.Problem().empty()) return file.Problem();
  return file.Store(bytes);
}

}  // namespace lumo
