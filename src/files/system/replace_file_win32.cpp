// The atomic replace on Windows: a new file of a fresh name, written through,
// moved over the target.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "files/file_kind.h"
#include "files/replace_file.h"

namespace lumo {
namespace {

// The system's message without the line end and the full stop it carries.
std::string SystemMessage(DWORD error) {
  std::string text = std::system_category().message(static_cast<int>(error));
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// Why whatever is at `path` may not be replaced; empty when nothing is there
// or a regular file is. Opened without following a link, so the answer is
// about the name itself; a device name (NUL, COM1) opens as a device.
std::string RefusalOf(const std::string& path) {
  HANDLE handle = CreateFileA(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return SystemMessage(error);
  }
  std::string reason;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    reason = "it is a device, not a regular file";
  } else if (!GetFileInformationByHandle(handle, &info)) {
    reason = SystemMessage(GetLastError());
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    reason = "it is a symbolic link";
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    reason = NotRegularFile(FileType::kFolder);
  }
  CloseHandle(handle);
  return reason;
}

}  // namespace

// No folder handle here: the move is written through instead.
ReplacementFile::~ReplacementFile() { Discard(); }

void ReplacementFile::Open() {
  const std::filesystem::path path(target_);
  name_ = path.filename().string();
  folder_ = path.has_parent_path() ? path.parent_path().string() : ".";
  if (std::string refusal = RefusalOf(target_); !refusal.empty()) {
    problem_ = refusal;
    return;
  }
  if (name_.empty() || name_ == "." || name_ == "..") {
    problem_ = "it names a folder, not a file";
    return;
  }
  const DWORD attributes = GetFileAttributesA(folder_.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    problem_ = "its folder " + folder_ + " does not exist";
    return;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    problem_ = folder_ + " is not a folder";
    return;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = TemporaryName(name_);
    const std::string temporary = (path.parent_path() / name).string();
    // Shared for deletion, so that the console's handler can remove it
    // while it is open.
    HANDLE handle = CreateFileA(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      file_ = reinterpret_cast<std::intptr_t>(handle);
      temporary_ = temporary;
      temporary_name_ = name;
      return;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      problem_ = NoFileInFolder(folder_, SystemMessage(error));
      return;
    }
  }
  problem_ = NoFileInFolder(folder_, "every name tried was taken");
}

std::string ReplacementFile::Store(std::string_view bytes) {
  if (!problem_.empty()) return problem_;
  if (stored_ || file_ == -1) return Refuse("it was written already");
  HANDLE handle = reinterpret_cast<HANDLE>(file_);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      return Refuse(SystemMessage(GetLastError()));
    }
    done += written;
  }
  if (!FlushFileBuffers(handle)) {
    return Refuse("it could not be flushed to the disk (" + SystemMessage(GetLastError()) + ")");
  }
  CloseHandle(handle);
  file_ = -1;
  if (std::string refusal = RefusalOf(target_); !refusal.empty()) return Refuse(refusal);
  // Write-through: the move is on the disk when the call returns, which is
  // what flushing the folder does elsewhere.
  if (!MoveFileExA(temporary_.c_str(), target_.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Refuse(SystemMessage(GetLastError()));
  }
  temporary_.clear();
  stored_ = true;
  return {};
}

void ReplacementFile::Discard() {
  if (file_ != -1) {
    CloseHandle(reinterpret_cast<HANDLE>(file_));
    file_ = -1;
  }
  if (!temporary_.empty()) {
    DeleteFileA(temporary_.c_str());
    temporary_.clear();
  }
}

}  // namespace lumo
