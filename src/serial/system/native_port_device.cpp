// The POSIX backend: the device node opened non-blocking, raw termios, poll()
// for every wait. Exclusive use is enforced twice: flock() stops any second
// open that also locks (another Lumoloader, in this process or another, even
// as root), TIOCEXCL stops plain opens by unprivileged programs.
//
// The device is left as it was found: its line settings (a terminal given by
// mistake keeps its echo, line editing and speed) and the driver's
// low-latency flag are put back on close.
#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "serial/result_code.h"
#include "serial/system/port_device.h"
#include "serial/system/reply_forecast.h"
#ifdef __linux__
#include "serial/system/linux_serial.h"
#endif

namespace lumo {
namespace {

speed_t SpeedConstant(int speed) {
  switch (speed) {
    case 50:
      return B50;
    case 75:
      return B75;
    case 110:
      return B110;
    case 134:
      return B134;
    case 150:
      return B150;
    case 200:
      return B200;
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 1800:
      return B1800;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
#ifdef B460800
    case 460800:
      return B460800;
#endif
#ifdef B921600
    case 921600:
      return B921600;
#endif
    default:
      return B0;
  }
}

// Raw 8N1: no echo, no line discipline, no character translation, no flow
// control; reads return at once with what is there (VMIN = VTIME = 0).
void MakeRaw(termios& t) {
  cfmakeraw(&t);
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
#ifdef CRTSCTS
  t.c_cflag &= ~CRTSCTS;
#endif
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP);
  t.c_iflag |= IGNBRK;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
}

// poll() for one event, restarting after signals with the time that is left.
// Returns 1 ready, 0 timed out, -1 with errno set.
int PollFor(int fd, short events, int timeout_ms, short* revents) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    pollfd p{fd, events, 0};
    int left = timeout_ms;
    if (timeout_ms > 0) {
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      left = ms > 0 ? static_cast<int>(ms) : 0;
    }
    int n = ::poll(&p, 1, left);
    if (n < 0 && errno == EINTR) continue;
    *revents = p.revents;
    return n;
  }
}

// Waits up to `wait` (finer than poll()'s milliseconds where the system
// allows) for input. False when the time ran out or a signal came; true when
// input is there or the device failed (the read that follows tells which).
bool WaitReadable(int fd, std::chrono::steady_clock::duration wait) {
  pollfd p{fd, POLLIN, 0};
#ifdef __linux__
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
  timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  const int ready = ::ppoll(&p, 1, &timeout, nullptr);
#else
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
  const int ready = ::poll(&p, 1, static_cast<int>(ms));
#endif
  return ready > 0 || (ready < 0 && errno != EINTR);
}

class NativePortDevice : public PortDevice {
 public:
  explicit NativePortDevice(LowLatencyCalls calls) : calls_(std::move(calls)) {}
  ~NativePortDevice() override { Close(); }

  int Open(const std::string& name) override {
    int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == EBUSY ? kPortOwnedByOther : errno;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      ::close(fd);
      return err == EWOULDBLOCK ? kPortOwnedByOther : err;
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {  // not a terminal device
      int err = errno;
      ::close(fd);
      return err;
    }
    original_ = t;
#ifdef __linux__
    // With exact speeds, which the termios above may not carry.
    linux_serial::SaveLineSettings(fd, &original_exact_);
#endif
    ::ioctl(fd, TIOCEXCL);
    MakeRaw(t);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
      int err = errno;
      ::ioctl(fd, TIOCNXCL);
      ::close(fd);
      return err;
    }
    // A pseudo-terminal has no modem lines and refuses this; that is fine.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &lines);
    RequestLowLatency(fd);
    ::tcflush(fd, TCIOFLUSH);
    fd_ = fd;
    return 0;
  }

  int Configure(int speed) override {
    if (speed <= 0) return kPortWrongParameter;
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return errno;
    MakeRaw(t);
    speed_t constant = SpeedConstant(speed);
    if (constant == B0) {
#ifdef __linux__
      // Any other speed through the kernel's arbitrary-rate interface, which
      // USB adapters mostly support.
      if (::tcsetattr(fd_, TCSANOW, &t) != 0) return errno;
      int error = linux_serial::SetArbitrarySpeed(fd_, speed);
      if (error == 0) forecast_.SetSpeed(speed);
      return error;
#else
      return kPortWrongParameter;
#endif
    }
    if (::cfsetispeed(&t, constant) != 0 || ::cfsetospeed(&t, constant) != 0) {
      return kPortWrongParameter;
    }
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) return errno;
    // A driver that cannot run at a speed settles on another one and says so
    // only in what it reads back.
    termios set{};
    if (::tcgetattr(fd_, &set) != 0) return errno;
    if (::cfgetospeed(&set) != constant) return kPortWrongParameter;
    forecast_.SetSpeed(speed);
    return 0;
  }

  void Close() override {
    if (fd_ < 0) return;
    ::tcflush(fd_, TCIOFLUSH);
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd_, TIOCMBIC, &lines);
    // Put back what was found; a device that has gone away refuses, which
    // changes nothing.
    bool restored = false;
#ifdef __linux__
    restored =
        original_exact_.saved && linux_serial::RestoreLineSettings(fd_, original_exact_) == 0;
#endif
    if (!restored) ::tcsetattr(fd_, TCSANOW, &original_);
    if (low_latency_set_ && calls_.set) calls_.set(fd_, false);
    low_latency_set_ = false;
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);  // also releases the flock
    fd_ = -1;
  }

  int Purge() override {
    forecast_.Purged();
    return ::tcflush(fd_, TCIOFLUSH) == 0 ? 0 : errno;
  }

  int Drain() override {
    while (::tcdrain(fd_) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }

  std::size_t Write(const std::uint8_t* data, std::size_t count, int stall_timeout_ms,
                    int* error) override {
    *error = 0;
    std::size_t done = 0;
    while (done < count) {
      ssize_t n = ::write(fd_, data + done, count - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        *error = errno;
        break;
      }
      short revents = 0;
      int ready = PollFor(fd_, POLLOUT, stall_timeout_ms, &revents);
      if (ready == 0) {
        *error = kPortTimeout;
        break;
      }
      if (ready < 0) {
        *error = errno;
        break;
      }
      if ((revents & POLLOUT) == 0) {  // hung up or failed: the write says why
        ssize_t probe = ::write(fd_, data + done, count - done);
        if (probe > 0) {
          done += static_cast<std::size_t>(probe);
          continue;
        }
        *error = probe < 0 && errno != EAGAIN ? errno : EIO;
        break;
      }
    }
    if (done == count) forecast_.Sent(count, std::chrono::steady_clock::now());
    return done;
  }

  std::size_t Read(std::uint8_t* buffer, std::size_t capacity, int timeout_ms,
                   int* error) override {
    *error = 0;
    if (timeout_ms > 0) {
      std::size_t n = AwaitForecastReply(buffer, capacity, &timeout_ms, error);
      if (n > 0 || *error != 0) return n;
    }
    for (bool waited = false;; waited = true) {
      ssize_t n = ::read(fd_, buffer, capacity);
      if (n > 0) {
        forecast_.Received(std::chrono::steady_clock::now());
        return static_cast<std::size_t>(n);
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        *error = errno;  // EIO: the other end hung up or the adapter went away
        return 0;
      }
      if (waited) {
        // poll() said readable, yet nothing came: the line hung up. Reading
        // again would spin, so this is a failed read.
        *error = kPortReadFailed;
        return 0;
      }
      short revents = 0;
      int ready = PollFor(fd_, POLLIN, timeout_ms, &revents);
      if (ready == 0) {
        *error = kPortTimeout;
        return 0;
      }
      if (ready < 0) {
        *error = errno;
        return 0;
      }
    }
  }

 private:
  // Where a reply is foretold and due within the time-out: sleeps until
  // shortly before it and then reads actively for a bounded stretch. Returns
  // what came (0 when nothing did, or on a failure with *error set) and
  // leaves in *timeout_ms what is left of the wait.
  std::size_t AwaitForecastReply(std::uint8_t* buffer, std::size_t capacity, int* timeout_ms,
                                 int* error) {
    using Clock = std::chrono::steady_clock;
    const auto window = forecast_.SpinWindow();
    if (!window) return 0;
    const Clock::time_point now = Clock::now();
    const Clock::time_point deadline = now + std::chrono::milliseconds(*timeout_ms);
    if (window->end <= now || window->start >= deadline) return 0;
    for (Clock::time_point t = now; t < window->start; t = Clock::now()) {
      if (WaitReadable(fd_, window->start - t)) break;
    }
    const Clock::time_point end = std::min(window->end, deadline);
    std::size_t got = 0;
    for (;;) {
      ssize_t n = ::read(fd_, buffer, capacity);
      if (n > 0) {
        forecast_.Received(Clock::now());
        got = static_cast<std::size_t>(n);
        break;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        *error = errno;  // as the plain read below would report it
        break;
      }
      // 0 (raw reads return at once) or EAGAIN: nothing yet. A line that hung
      // up also reads 0; the plain read below tells that apart.
      if (Clock::now() >= end) break;
      // Lets a worker that hands the input over run first on this processor.
      std::this_thread::yield();
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    *timeout_ms = static_cast<int>(std::max<long long>(left.count(), 0));
    return got;
  }

  // USB adapters hand received bytes on when their latency timer runs out
  // (16 ms on the common chips) unless asked for low latency; with a
  // stop-and-wait protocol that timer, not the line, would set the pace.
  // Devices without the setting, and refusals, are left as they are.
  void RequestLowLatency(int fd) {
    bool on = false;
    if (!calls_.get || !calls_.set || calls_.get(fd, &on) != 0 || on) return;
    low_latency_set_ = calls_.set(fd, true) == 0;
  }

  LowLatencyCalls calls_;
  int fd_ = -1;
  termios original_{};
#ifdef __linux__
  linux_serial::LineSettings original_exact_{};
#endif
  bool low_latency_set_ = false;
  ReplyForecast forecast_;
};

}  // namespace

LowLatencyCalls SystemLowLatencyCalls() {
#ifdef __linux__
  return {linux_serial::GetLowLatency, linux_serial::SetLowLatency};
#else
  return {};
#endif
}

std::unique_ptr<PortDevice> MakeNativePortDevice() {
  return MakeNativePortDeviceWith(SystemLowLatencyCalls());
}

std::unique_ptr<PortDevice> MakeNativePortDeviceWith(LowLatencyCalls calls) {
  return std::make_unique<NativePortDevice>(std::move(calls));
}

std::unique_ptr<PortDevice> MakePlatformPortDevice() { return MakeNativePortDevice(); }

}  // namespace lumo

#endif  // _WIN32
