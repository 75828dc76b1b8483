#include "files/log_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/system_file.h"

namespace lumo {

std::vector<std::string> LogRows(std::string_view line) {
  std::vector<std::string> rows;
  std::string row;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\r' || c == '\n') {
      rows.push_back(row);
      row.clear();
      if (c == '\r' && i + 1 < line.size() && line[i + 1] == '\n') ++i;
    } else {
      row += c;
    }
  }
  rows.push_back(row);
  return rows;
}

std::string LogFileText(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text.append(row).append("\r\n");
  return text;
}

std::string LogFile::Create(const std::string& path) {
  Close();
  fd_ = OpenNew(path);
  return fd_ < 0 ? std::strerror(errno) : std::string();
}

std::string LogFile::Write(std::string_view text) {
  if (fd_ < 0) return std::strerror(EBADF);
  while (!text.empty()) {
    const auto written = WriteSome(fd_, text.data(), text.size(), false);
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::strerror(errno);
    }
    // A regular file that takes nothing has no room left.
    if (written == 0) return std::strerror(ENOSPC);
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

void LogFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace lumo
