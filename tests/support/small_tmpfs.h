// A small file system of its own for a test: a tmpfs of a few KiB (full
// after a few writes) or a read-only one, mounted on a fresh folder and
// unmounted at the end. Only root may mount: Ok() is false elsewhere, and
// the test takes another way (a file-size limit, a folder's permissions).
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <string>

#include "support/temp_folder.h"

namespace lumo::testing {

class SmallTmpfs {
 public:
  explicit SmallTmpfs(unsigned kib, bool read_only = false) {
    if (::geteuid() != 0) return;
    const std::string options = "size=" + std::to_string(kib) + "k";
    mounted_ = ::mount("tmpfs", folder_.Path().c_str(), "tmpfs", read_only ? MS_RDONLY : 0,
                       options.c_str()) == 0;
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(folder_.Path().c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool Ok() const { return mounted_; }
  const std::string& Path() const { return folder_.Path(); }
  std::string operator/(const std::string& name) const { return folder_ / name; }

 private:
  TempFolder folder_;
  bool mounted_ = false;
};

}  // namespace lumo::testing
