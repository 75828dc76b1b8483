// The system's files on Windows, through the C runtime (a descriptor per
// file) and, for a file's identity, the Win32 handle beneath it.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include <climits>
#include <filesystem>
#include <string>

#include "files/system_file.h"

namespace lumo {

FileType TypeOfMode(unsigned mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kFolder;
  if (S_ISCHR(mode)) return FileType::kCharacterDevice;
  if (S_ISFIFO(mode)) return FileType::kFifo;
  if (S_ISBLK(mode)) return FileType::kBlockDevice;
  return FileType::kOther;  // the runtime knows no sockets among files
}

namespace {

bool IdentityOf(HANDLE handle, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return false;
  *identity = {info.dwVolumeSerialNumber,
               (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  return true;
}

}  // namespace

// The runtime's open has no flag for not blocking, nor one for not being
// inherited.
int OpenForReading(const std::string& path) { return open(path.c_str(), O_RDONLY | O_BINARY); }

int OpenForAppending(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_BINARY, 0666);
}

int OpenNew(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0666);
}

bool StatusOf(int fd, FileStatus* status) {
  struct _stat64 info {};
  if (_fstat64(fd, &info) != 0) return false;
  *status = {TypeOfMode(info.st_mode), static_cast<std::uint64_t>(info.st_size)};
  return true;
}

bool IdentityOf(int fd, FileIdentity* identity) {
  return IdentityOf(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), identity);
}

bool IdentityOf(const std::string& path, FileIdentity* identity) {
  // No access asked: only the file's identity is read, whoever holds it open.
  HANDLE handle =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = IdentityOf(handle, identity);
  CloseHandle(handle);
  return known;
}

int Truncate(int fd) { return _chsize_s(fd, 0) == 0 ? 0 : -1; }

// As the file system compares names: ordinal, letter case ignored.
bool SameFileName(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::wstring x = std::filesystem::path(a).make_preferred().wstring();
  const std::wstring y = std::filesystem::path(b).make_preferred().wstring();
  return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                              static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

// Windows raises no signal for a pipe whose reader has gone.
std::ptrdiff_t WriteSome(int fd, const char* data, std::size_t count, bool) {
  const unsigned part = count > INT_MAX ? INT_MAX : static_cast<unsigned>(count);
  return _write(fd, data, part);
}

}  // namespace lumo
