/*
 * Asks the file system first, then compares resolved paths, as equivalent cannot match files still
 * to be made.
 */
#include "files/same_file.h"

#include <filesystem>
#include <system_error>

#include "files/system_file.h"

namespace lumo {

namespace fs = std::filesystem;

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  if (fs::equivalent(a, b, error)) return true;
  // Resolves the part of the path that exists and keeps the rest.
  const fs::path first = fs::weakly_canonical(a, error);
  if (error) return false;
  const fs::path second = fs::weakly_canonical(b, error);
  return !error && SameFileName(first, second);
}

}  // namespace lumo
