/*
 * Works on the open descriptor rather than the name it was opened by, both to compare the file
 * with another and to cut it.
 */
#include "files/trace_file.h"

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

}  // namespace

bool TraceFile::Is(const std::string& path) const {
  FileIdentity open_file;
  FileIdentity named;
  return IsOpen() && IdentityOf(Descriptor(), &open_file) && IdentityOf(path, &named) &&
         open_file == named;
}

std::string TraceFile::Empty() {
  if (!IsOpen()) return Reason(EBADF);
  // A failed status call counts as not regular too, so nothing is cut then.
  if (!IsRegular(Descriptor())) return {};
  return Truncate(Descriptor()) == 0 ? std::string() : Reason(errno);
}

}  // namespace lumo
