// One scratch file per fuzzing process for the parsers that take a path,
// on a memory file system when there is one.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace lumo::fuzz {

class ScratchFile {
 public:
  ScratchFile() {
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr;
    if (folder == nullptr) folder = getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
    std::string pattern = std::string(folder) + "/lumo-fuzz-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd >= 0) close(fd);
    path_ = pattern;
  }
  ~ScratchFile() { unlink(path_.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Replaces the file's content with `size` bytes.
  void Write(const std::uint8_t* data, std::size_t size) const {
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    if (file == nullptr) __builtin_trap();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) __builtin_trap();
    std::fclose(file);
  }

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace lumo::fuzz
