// Linux: the holder of a busy port from /proc (the kernel's lock table, the
// processes' open descriptors and names) and UUCP lock files.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "common/decimal_number.h"
#include "serial/system/port_holder.h"

namespace lumo {
namespace {

struct Holder {
  long pid = 0;
  std::string name;
};

// The decimal entries of `folder` (process numbers under /proc).
std::vector<long> Processes(const std::string& proc) {
  std::vector<long> pids;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(proc.c_str()), ::closedir);
  if (!dir) return pids;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::optional<std::int64_t> pid =
        ParseDecimal(entry->d_name, std::numeric_limits<long>::max());
    if (pid && *pid > 0) pids.push_back(static_cast<long>(*pid));
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

std::string ProcessName(const std::string& proc, long pid) {
  std::ifstream comm(proc + "/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// A process that has ended but was not yet collected by its parent keeps
// its entry (and its name), yet holds nothing: "812 (flock) Z ..." in its
// stat file.
bool IsZombie(const std::string& proc, long pid) {
  std::ifstream stat(proc + "/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const std::size_t name_end = text.rfind(')');
  return name_end != std::string::npos && text.compare(name_end, 3, ") Z") == 0;
}

// Processes holding a lock on the device node, from the kernel's lock table:
// readable by everyone, root's processes included. A line reads
// "1: FLOCK  ADVISORY  WRITE 812 00:05:123 0 EOF", the node being
// major:minor:inode of the file system that holds it.
std::set<long> LockHolders(const std::string& proc, const struct stat& node) {
  std::set<long> pids;
  std::ifstream locks(proc + "/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, where;
    long pid = 0;
    if (!(fields >> number >> kind)) continue;
    if (kind == "->") fields >> kind;  // a waiter, listed under the holder
    if (!(fields >> mode >> access >> pid >> where)) continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
    if (inode == node.st_ino && major == ::major(node.st_dev) && minor == ::minor(node.st_dev)) {
      pids.insert(pid);
    }
  }
  return pids;
}

// Processes with the device open, as far as their descriptors can be read
// (the operator's own processes; every process for root).
struct OpenFiles {
  std::set<long> open;        // have the device open
  std::set<long> locked;      // ... on a descriptor that holds a lock on it
  std::set<long> unreadable;  // whose descriptors cannot be read
};

// Whether descriptor `fd` of `pid` holds a lock: its fdinfo then has a
// "lock:" line, whoever took the lock before a fork.
bool HoldsLock(const std::string& proc, long pid, const char* fd) {
  std::ifstream info(proc + "/" + std::to_string(pid) + "/fdinfo/" + fd);
  std::string line;
  while (std::getline(info, line)) {
    if (line.rfind("lock:", 0) == 0) return true;
  }
  return false;
}

OpenFiles OpenHolders(const std::string& proc, const struct stat& node) {
  OpenFiles files;
  const long self = static_cast<long>(::getpid());
  for (long pid : Processes(proc)) {
    if (pid == self) continue;
    const std::string fds = proc + "/" + std::to_string(pid) + "/fd";
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(fds.c_str()), ::closedir);
    if (!dir) {
      files.unreadable.insert(pid);
      continue;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
      struct stat target {};
      if (entry->d_name[0] == '.') continue;
      if (::stat((fds + "/" + entry->d_name).c_str(), &target) != 0) continue;
      if (S_ISCHR(target.st_mode) && target.st_rdev == node.st_rdev) {
        files.open.insert(pid);
        if (HoldsLock(proc, pid, entry->d_name)) files.locked.insert(pid);
      }
    }
  }
  return files;
}

// A UUCP lock file ("LCK..ttyUSB0") holds its owner's process number.
std::set<long> LockFileHolders(const ProcessView& view, const std::string& port) {
  std::set<long> pids;
  const std::string base = port.substr(port.find_last_of('/') + 1);
  for (const std::string& folder : view.lock_folders) {
    std::ifstream file(folder + "/LCK.." + base);
    long pid = 0;
    if (file >> pid && pid > 0) pids.insert(pid);
  }
  return pids;
}

std::vector<Holder> Named(const std::string& proc, const std::set<long>& pids) {
  std::vector<Holder> holders;
  for (long pid : pids) {
    std::string name = ProcessName(proc, pid);
    // Gone and ended processes drop out.
    if (!name.empty() && !IsZombie(proc, pid)) holders.push_back({pid, name});
  }
  return holders;
}

// The well-known culprits among the running processes: names are readable
// for every process.
std::vector<Holder> Suspects(const std::string& proc) {
  std::vector<Holder> found;
  for (long pid : Processes(proc)) {
    std::string name = ProcessName(proc, pid);
    if (name == "ModemManager" || name == "brltty") found.push_back({pid, name});
  }
  return found;
}

std::string Listed(const std::vector<Holder>& holders) {
  std::string text;
  for (std::size_t i = 0; i < holders.size(); ++i) {
    if (i > 0) text += i + 1 == holders.size() ? " and " : ", ";
    text += holders[i].name + " (process " + std::to_string(holders[i].pid) + ")";
  }
  return text;
}

std::vector<std::string> Hints(const std::vector<Holder>& holders) {
  std::vector<std::string> hints;
  auto named = [&holders](const char* name) {
    return std::any_of(holders.begin(), holders.end(),
                       [name](const Holder& h) { return h.name == name; });
  };
  if (named("ModemManager")) {
    hints.push_back(
        "ModemManager probes every new serial adapter: keep it away from this one with a udev "
        "rule that sets ENV{ID_MM_DEVICE_IGNORE}=\"1\" for the adapter, or stop it for the "
        "update (sudo systemctl stop ModemManager).");
  }
  if (named("brltty")) {
    hints.push_back(
        "brltty takes USB serial adapters for braille displays: without a braille display, "
        "remove it (sudo apt remove brltty) and plug the cable in again.");
  }
  return hints;
}

}  // namespace

std::vector<std::string> PortHolderLines(const std::string& port, const ProcessView& view) {
  std::vector<Holder> holders;
  struct stat node {};
  if (::stat(port.c_str(), &node) == 0) {
    // The lock table names the process that took a lock, which need not be
    // the one that holds it now: a lock taken before a fork stays with the
    // child when the parent ends (flock(1) running a command). So first the
    // processes whose own descriptor of the port holds a lock; then the
    // lockers that still have it open (or whose descriptors cannot be read:
    // root's ModemManager); then whoever has it open without a lock.
    const OpenFiles files = OpenHolders(view.proc, node);
    holders = Named(view.proc, files.locked);
    if (holders.empty()) {
      std::set<long> lockers;
      for (long pid : LockHolders(view.proc, node)) {
        if (files.open.count(pid) != 0 || files.unreadable.count(pid) != 0) lockers.insert(pid);
      }
      holders = Named(view.proc, lockers);
    }
    if (holders.empty()) holders = Named(view.proc, files.open);
  }
  if (holders.empty()) holders = Named(view.proc, LockFileHolders(view, port));

  std::vector<std::string> lines;
  if (!holders.empty()) {
    lines.push_back("The port " + port + " is in use by " + Listed(holders) + ".");
    std::vector<std::string> hints = Hints(holders);
    lines.insert(lines.end(), hints.begin(), hints.end());
    return lines;
  }
  const std::vector<Holder> suspects = Suspects(view.proc);
  if (suspects.empty()) {
    lines.push_back("The port " + port + " is in use by another program.");
    return lines;
  }
  lines.push_back("The port " + port + " is in use by another program; " + Listed(suspects) +
                  (suspects.size() > 1 ? " are" : " is") + " running and may hold it.");
  std::vector<std::string> hints = Hints(suspects);
  lines.insert(lines.end(), hints.begin(), hints.end());
  return lines;
}

}  // namespace lumo
