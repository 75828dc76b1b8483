#include "serial/port_access.h"

#include <cerrno>

#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#endif

namespace lumo {
namespace {

// The group that owns the device node; the usual one when it cannot be read.
std::string OwningGroup(const std::string& port) {
#ifndef _WIN32
  struct stat info {};
  if (::stat(port.c_str(), &info) == 0) {
    if (const group* owner = ::getgrgid(info.st_gid)) return owner->gr_name;
  }
#endif
#ifdef __APPLE__
  return "uucp";
#else
  (void)port;
  return "dialout";
#endif
}

}  // namespace

bool IsPortAccessDenied(int last_error_code) {
#ifdef _WIN32
  (void)last_error_code;
  return false;  // Windows has no device groups; its own errors say enough.
#else
  return last_error_code == EACCES || last_error_code == EPERM;
#endif
}

std::string PortAccessHint(const std::string& port) {
  const std::string group = OwningGroup(port);
  return "Permission denied on " + port + ": add your user to the group \"" + group +
         "\" (sudo usermod -aG " + group + " $USER), then log out and in again.";
}

}  // namespace lumo
