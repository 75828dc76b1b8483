// The calls on the system's files that differ by system: opening, a file's
// type and size, its identity on disk, how its names compare, emptying it,
// and a write that a pipe whose reader has gone cannot end the program with.
// One definition per system, in files/system/system_file_posix.cpp and
// system_file_win32.cpp, chosen by the build; the rest of files/ is the same
// on every system.
// Descriptors are the C runtime's: read and close them as usual.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace lumo {

enum class FileType { kRegular, kFolder, kCharacterDevice, kFifo, kBlockDevice, kSocket, kOther };

struct FileStatus {
  FileType type = FileType::kOther;
  std::uint64_t size = 0;
};

// A file on disk: its device (on Windows its volume) and its index there.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Both open in binary and return a descriptor, or -1 with errno set; on
// Linux and macOS the descriptor is not inherited by child programs.
// For reading; on Linux and macOS without blocking, since opening a FIFO
// would otherwise wait for a writer.
int OpenForReading(const std::string& path);
// For writing at its end, created when missing.
int OpenForAppending(const std::string& path);
// For writing, made new: fails (EEXIST) when something is there already.
int OpenNew(const std::string& path);

// A file's type from the mode bits of its stat.
FileType TypeOfMode(unsigned mode);

// False, with errno set, when the system cannot tell.
bool StatusOf(int fd, FileStatus* status);
bool IdentityOf(int fd, FileIdentity* identity);
// Also for a file held open by another program.
bool IdentityOf(const std::string& path, FileIdentity* identity);

// Whether two full names are one name as the system's folders compare them:
// on Windows ordinal with letter case ignored, elsewhere byte for byte.
bool SameFileName(const std::filesystem::path& a, const std::filesystem::path& b);

// Cuts the open file to nothing: 0, or -1 with errno set.
int Truncate(int fd);

// Writes up to `count` bytes: how many went, or -1 with errno set. `pipe`
// says fd is a pipe or a socket: its reader having gone fails the write
// with EPIPE rather than ending the program.
std::ptrdiff_t WriteSome(int fd, const char* data, std::size_t count, bool pipe);

}  // namespace lumo
