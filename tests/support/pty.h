// A pseudo-terminal pair for tests: the test holds the master side and plays
// the instrument; the code under test opens SlavePath() as its serial port.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::testing {

class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) return;
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      Close();
      return;
    }
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) {
      Close();
      return;
    }
    slave_path_ = name;
  }
  ~Pty() { Close(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool Ok() const { return master_ >= 0; }
  int MasterFd() const { return master_; }
  const std::string& SlavePath() const { return slave_path_; }

  // Sends all of `bytes` towards the port; false when the master fails.
  bool Write(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        pollfd p{master_, POLLOUT, 0};
        ::poll(&p, 1, 1000);
        continue;
      }
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool Write(const std::vector<std::uint8_t>& bytes) {
    return Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  // What the port sent: reads until `count` bytes arrived or nothing came
  // for `timeout_ms`.
  std::string Read(std::size_t count, int timeout_ms = 2000) {
    std::string out;
    char buffer[4096];
    while (out.size() < count) {
      pollfd p{master_, POLLIN, 0};
      int ready = ::poll(&p, 1, timeout_ms);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      std::size_t want = count - out.size();
      ssize_t n = ::read(master_, buffer, want < sizeof buffer ? want : sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // EIO: no slave side open
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

  void Close() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string slave_path_;
};

}  // namespace lumo::testing
