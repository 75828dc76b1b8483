// The settings file's calls on Windows.
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "settings/settings_system.h"

namespace lumo {

std::string ProgramFolder() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A result equal to the buffer size means the path was cut short, so its folder could be wrong.
  if (n == 0 || n == MAX_PATH) return ".";
  return std::filesystem::path(std::string(path, n)).parent_path().string();
}

std::optional<std::string> AccountHome() { return std::nullopt; }

std::optional<FileLockHandle> TakeFileLock(const std::string& path, std::string* problem) {
  // Sharing lets a second saver open the file while the first has it open, so it waits at the lock
  // below instead of failing here.
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *problem = std::system_category().message(GetLastError());
    return std::nullopt;
  }
  OVERLAPPED whole{};
  // Locks one byte at offset 0, which Windows allows even in an empty file. Without the
  // fail-immediately flag the call waits its turn.
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole)) {
    *problem = std::system_category().message(GetLastError());
    CloseHandle(handle);
    return std::nullopt;
  }
  return reinterpret_cast<FileLockHandle>(handle);
}

void ReleaseFileLock(FileLockHandle handle) {
  HANDLE file = reinterpret_cast<HANDLE>(handle);
  OVERLAPPED whole{};
  // The range must match the one locked: one byte from offset 0.
  UnlockFileEx(file, 0, 1, 0, &whole);
  CloseHandle(file);
}

}  // namespace lumo
