#include "files/trace_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/system_file.h"

namespace lumo {
namespace {

std::string Reason(int error) { return std::strerror(error); }

bool IsRegular(int fd) {
  FileStatus status;
  return StatusOf(fd, &status) && status.type == FileType::kRegular;
}

bool IsPipe(int fd) {
  FileStatus status;
  return StatusOf(fd, &status) &&
         (status.type == FileType::kFifo || status.type == FileType::kSocket);
}

}  // namespace

std::string TraceFile::Open(const std::string& path) {
  Close();
  fd_ = OpenForAppending(path);
  if (fd_ < 0) return Reason(errno);
  pipe_ = IsPipe(fd_);
  return {};
}

bool TraceFile::Is(const std::string& path) const {
  FileIdentity open_file;
  FileIdentity named;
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

}  // namespace lumo
