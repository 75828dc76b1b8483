/*
 * Decides whether two paths name one file, asking the file system first and comparing resolved
 * names only when that gives no yes.
 */
#include "storage/same_file.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace lumo {
namespace {

namespace fs = std::filesystem;

bool SameName(fs::path a, fs::path b) {
#ifdef _WIN32
  // As the file system compares names: ordinal, letter case ignored.
  const std::wstring x = a.make_preferred().wstring();
  const std::wstring y = b.make_preferred().wstring();
  return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                              static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
#else
  return a == b;
#endif
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  if (fs::equivalent(a, b, error)) return true;
  // Unlike equivalent(), this also resolves a path whose last parts do not exist yet. Failing to
  // resolve either path counts as not the same file.
  const fs::path first = fs::weakly_canonical(a, error);
  if (error) return false;
  const fs::path second = fs::weakly_canonical(b, error);
  return !error && SameName(first, second);
}

}  // namespace lumo
