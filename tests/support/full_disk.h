// Files that cannot take more, for the tests of a trace (or an output) that
// fills up:
//
//   "/dev/full"                       every write fails: "No space left on device"
//   SmallTmpfs disk(4096);            a tmpfs of 4 KiB on a fresh folder, when the test
//   if (!disk.Ok()) GTEST_SKIP() << disk.Why();   may mount one (root, allowed to mount);
//   SmallTmpfs locked(65536, true);   ... or a read-only one
//   FileSizeLimited(argv, 4096)       argv run with RLIMIT_FSIZE at 4096 bytes and SIGXFSZ
//                                     ignored: a write past it fails, "File too large"
//   FileSizeLimit limit(4096);        the same for this process (and the children it
//   ASSERT_TRUE(limit.Ok());          starts) while `limit` lives
#pragma once

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace lumo::testing {

// A tmpfs of `bytes` (a whole number of pages), read-only on request,
// mounted on a fresh folder for the test's lifetime. Mounting needs root
// where mounts are allowed (not in every container): Ok() tells whether it
// is there, Why() why not, and the test takes another way.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(std::size_t bytes, bool read_only = false) {
    if (folder_.Path().empty()) {
      why_ = "no temporary folder";
      return;
    }
    if (::geteuid() != 0) {
      why_ = "a tmpfs needs root to be mounted";
      return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    const unsigned long flags = MS_NOSUID | MS_NODEV | MS_NOEXEC | (read_only ? MS_RDONLY : 0);
    if (::mount("tmpfs", folder_.Path().c_str(), "tmpfs", flags, options.c_str()) != 0) {
      why_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(folder_.Path().c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool Ok() const { return mounted_; }
  const std::string& Why() const { return why_; }
  const std::string& Path() const { return folder_.Path(); }
  std::string operator/(const std::string& name) const { return folder_ / name; }

 private:
  TempFolder folder_;
  bool mounted_ = false;
  std::string why_;
};

// While it lives, no file of this process or of a child it starts may grow
// past `bytes`, and SIGXFSZ is ignored, so that a write past the limit fails
// with EFBIG instead of ending the program.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::size_t bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &old_limit_) != 0) return;
    old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_limit_;
    limit.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    if (ok_) ::setrlimit(RLIMIT_FSIZE, &old_limit_);
    if (old_signal_ != SIG_ERR) std::signal(SIGXFSZ, old_signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  bool Ok() const { return ok_; }

 private:
  rlimit old_limit_{};
  void (*old_signal_)(int) = SIG_ERR;
  bool ok_ = false;
};

// `argv` run through /bin/sh with the file size limit at `bytes` (a multiple
// of 512: ulimit -f counts 512-byte blocks) and SIGXFSZ ignored, so that a
// write past the limit fails with EFBIG instead of ending the program.
inline std::vector<std::string> FileSizeLimited(const std::vector<std::string>& argv,
                                                std::size_t bytes) {
  std::vector<std::string> limited{
      "/bin/sh", "-c",
      "ulimit -f " + std::to_string(bytes / 512) + " && trap '' XFSZ && exec \"$0\" \"$@\""};
  limited.insert(limited.end(), argv.begin(), argv.end());
  return limited;
}

}  // namespace lumo::testing
