// The system's files on Linux and macOS.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "files/system_file.h"

namespace lumo {

FileType TypeOfMode(unsigned mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kFolder;
  if (S_ISCHR(mode)) return FileType::kCharacterDevice;
  if (S_ISFIFO(mode)) return FileType::kFifo;
  if (S_ISBLK(mode)) return FileType::kBlockDevice;
  if (S_ISSOCK(mode)) return FileType::kSocket;
  return FileType::kOther;
}

namespace {

FileIdentity IdentityIn(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

int OpenForReading(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

int OpenForAppending(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
}

int OpenNew(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

bool StatusOf(int fd, FileStatus* status) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  *status = {TypeOfMode(info.st_mode), static_cast<std::uint64_t>(info.st_size)};
  return true;
}

bool IdentityOf(int fd, FileIdentity* identity) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return false;
  *identity = IdentityIn(status);
  return true;
}

bool IdentityOf(const std::string& path, FileIdentity* identity) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return false;
  *identity = IdentityIn(status);
  return true;
}

int Truncate(int fd) { return ftruncate(fd, 0); }

bool SameFileName(const std::filesystem::path& a, const std::filesystem::path& b) { return a == b; }

// A pipe whose reader has gone answers EPIPE here instead of ending the
// program with SIGPIPE: the signal is held back for the write and, when the
// write raised it, taken before it is let through again. (A file or a
// device never raises it, and is written without this.)
std::ptrdiff_t WriteSome(int fd, const char* data, std::size_t count, bool pipe) {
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

}  // namespace lumo
