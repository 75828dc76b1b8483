#include "cli/at_once_stop.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "cli/console.h"

namespace lumo::cli {
namespace {

char remove_paths[65536];
std::atomic<bool> remove_set{false};

}  // namespace

void RemoveAtOnceStop(const std::vector<std::string>& paths) {
  remove_set = false;
  std::size_t used = 0;
  for (const std::string& path : paths) {
    // The list ends with an empty path: each path, its NUL, and that one.
    if (path.empty() || used + path.size() + 2 > sizeof remove_paths) continue;
    std::memcpy(remove_paths + used, path.c_str(), path.size() + 1);
    used += path.size() + 1;
  }
  remove_paths[used] = 0;
  remove_set = used > 0;
}

void ForEachAtOnceStopPath(void (*remove)(const char* path)) {
  if (!remove_set.load()) return;
  for (const char* path = remove_paths; *path != 0; path += std::strlen(path) + 1) remove(path);
}

}  // namespace lumo::cli
