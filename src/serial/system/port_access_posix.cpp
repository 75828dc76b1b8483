// Port access on Linux and macOS: device nodes belong to a group.
#include <grp.h>
#include <sys/stat.h>

#include <cerrno>

#include "serial/port_access.h"

namespace lumo {

bool IsPortAccessDenied(int last_error_code) {
  return last_error_code == EACCES || last_error_code == EPERM;
}

bool PortVanished(const std::string& port) {
  struct stat info {};
  return ::stat(port.c_str(), &info) != 0 && (errno == ENOENT || errno == ENODEV);
}

std::optional<std::string> PortOwnerGroup(const std::string& port) {
  struct stat info {};
  if (::stat(port.c_str(), &info) != 0) return std::nullopt;
  const group* owner = ::getgrgid(info.st_gid);
  if (owner == nullptr) return std::nullopt;
  return std::string(owner->gr_name);
}

}  // namespace lumo
