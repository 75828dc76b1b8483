// Paths that are no firmware file for tests of the file stage: a folder, a
// FIFO that no one writes, /dev/zero, and a sparse file just above the size
// limit. A FIFO comes with a watchdog, so a reader that wrongly waits on it
// ends (and its test fails) instead of hanging the suite.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace lumo::testing {

// After `bound`, if anyone still has the FIFO open for reading (or waits to
// open it), the watchdog opens it for writing and closes it again: the
// reader's open returns and its read sees the end of the file.
class BoundedFifo {
 public:
  explicit BoundedFifo(const std::string& path,
                       std::chrono::milliseconds bound = std::chrono::seconds(10))
      : path_(path) {
    ok_ = ::mkfifo(path.c_str(), 0600) == 0;
    if (!ok_) return;
    watchdog_ = std::thread([this, bound] {
      std::unique_lock lock(mutex_);
      if (stop_cv_.wait_for(lock, bound, [this] { return stopped_; })) return;
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        fired_ = true;
        ::close(fd);
      }
    });
  }
  ~BoundedFifo() {
    if (watchdog_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        stopped_ = true;
      }
      stop_cv_.notify_all();
      watchdog_.join();
    }
  }
  BoundedFifo(const BoundedFifo&) = delete;
  BoundedFifo& operator=(const BoundedFifo&) = delete;

  bool Ok() const { return ok_; }
  // True when a reader was still waiting at the bound.
  bool Fired() const { return fired_; }

 private:
  std::string path_;
  bool ok_ = false;
  std::atomic<bool> fired_{false};
  std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopped_ = false;
  std::thread watchdog_;
};

// A file of `size` bytes that takes no room on disk.
inline bool WriteSparseFile(const std::string& path, std::uint64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  ::close(fd);
  return ok;
}

}  // namespace lumo::testing
