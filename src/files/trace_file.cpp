#include "files/trace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <climits>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace lumo {
namespace {

#ifndef O_BINARY
#define O_BINARY 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

std::string Reason(int error) { return std::strerror(error); }

#ifdef _WIN32

// A file on disk: its volume and its index on that volume.
struct Identity {
  DWORD volume = 0;
  DWORD high = 0;
  DWORD low = 0;
  bool operator==(const Identity&) const = default;
};

bool IdentityOf(HANDLE handle, Identity* identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return false;
  *identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

bool IdentityOf(int fd, Identity* identity) {
  return IdentityOf(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), identity);
}

bool IdentityOf(const std::string& path, Identity* identity) {
  // No access asked: only the file's identity is read, whoever holds it open.
  HANDLE handle =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = IdentityOf(handle, identity);
  CloseHandle(handle);
  return known;
}

bool IsRegular(int fd) {
  struct _stat64 status {};
  return _fstat64(fd, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
}

int Truncate(int fd) { return _chsize_s(fd, 0) == 0 ? 0 : -1; }

bool IsPipe(int) { return false; }

int WriteSome(int fd, const char* data, std::size_t count, bool) {
  const unsigned part = count > INT_MAX ? INT_MAX : static_cast<unsigned>(count);
  return _write(fd, data, part);
}

#else

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

bool IdentityOf(int fd, Identity* identity) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return false;
  *identity = {status.st_dev, status.st_ino};
  return true;
}

bool IdentityOf(const std::string& path, Identity* identity) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return false;
  *identity = {status.st_dev, status.st_ino};
  return true;
}

bool IsRegular(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

int Truncate(int fd) { return ftruncate(fd, 0); }

bool IsPipe(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

// A pipe whose reader has gone answers EPIPE here instead of ending the
// program with SIGPIPE: the signal is held back for the write and, when the
// write raised it, taken before it is let through again. (A file or a
// device never raises it, and is written without this.)
ssize_t WriteSome(int fd, const char* data, std::size_t count, bool pipe) {
  if (!pipe) return write(fd, data, count);
  sigset_t pipe_signal;
  sigset_t before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool already_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  const ssize_t written = write(fd, data, count);
  const int error = errno;
  if (written < 0 && error == EPIPE && !already_pending) {
    sigpending(&pending);
    int taken = 0;
    // Pending now, so the wait returns at once.
    if (sigismember(&pending, SIGPIPE) == 1) sigwait(&pipe_signal, &taken);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return written;
}

#endif

}  // namespace

std::string TraceFile::Open(const std::string& path) {
  Close();
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_BINARY | O_CLOEXEC, 0666);
  if (fd_ < 0) return Reason(errno);
  pipe_ = IsPipe(fd_);
  return {};
}

bool TraceFile::Is(const std::string& path) const {
  Identity open_file;
  Identity named;
  return fd_ >= 0 && IdentityOf(fd_, &open_file) && IdentityOf(path, &named) && open_file == named;
}

std::string TraceFile::Empty() {
  if (fd_ < 0) return Reason(EBADF);
  if (!IsRegular(fd_)) return {};
  return Truncate(fd_) == 0 ? std::string() : Reason(errno);
}

std::string TraceFile::Write(std::string_view text) {
  if (fd_ < 0) return Reason(EBADF);
  while (!text.empty()) {
    const auto written = WriteSome(fd_, text.data(), text.size(), pipe_);
    if (written < 0) {
      if (errno == EINTR) continue;
      return Reason(errno);
    }
    // A regular file that takes nothing has no room left.
    if (written == 0) return Reason(ENOSPC);
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

void TraceFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool SameFileOnDisk(const std::string& a, const std::string& b) {
  Identity first;
  Identity second;
  return IdentityOf(a, &first) && IdentityOf(b, &second) && first == second;
}

}  // namespace lumo
