/*
 * Keeps one descriptor at a time: Create and Open close the old one and pass the new one through
 * Take, and Write loops on it until the whole text has gone or an error ends it.
 */
#include "files/append_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/system_file.h"

namespace lumo {

std::string AppendFile::Create(const std::string& path) {
  Close();
  return Take(OpenNew(path));
}

std::string AppendFile::Open(const std::string& path) {
  Close();
  return Take(OpenForAppending(path));
}

std::string AppendFile::Take(int fd) {
  if (fd < 0) return std::strerror(errno);
  fd_ = fd;
  FileStatus status;
  // Looked up once per open for every later WriteSome; when the status cannot be read, the file
  // counts as no pipe.
  pipe_ = StatusOf(fd_, &status) &&
          (status.type == FileType::kFifo || status.type == FileType::kSocket);
  return {};
}

std::string AppendFile::Write(std::string_view text) {
  if (fd_ < 0) return std::strerror(EBADF);
  while (!text.empty()) {
    const auto written = WriteSome(fd_, text.data(), text.size(), pipe_);
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::strerror(errno);
    }
    // A regular file that takes nothing has no room left.
    if (written == 0) return std::strerror(ENOSPC);
    // A write may take only part: if 4 of 10 bytes went, the next round sends the other 6.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

void AppendFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  pipe_ = false;
}

}  // namespace lumo
