#include "sim/pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#ifdef __linux__
#include <sys/inotify.h>
#include <sys/prctl.h>
#endif
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "instrument/nmea.h"

namespace lumo::sim {
namespace {

// More than this many unsent bytes (no one reading the port) are dropped.
constexpr std::size_t kMaxOutput = 1 << 20;

// How long before a reply's time the paced server wakes and then waits
// actively: at least this, so a quiet machine's wake-ups are covered...
constexpr std::chrono::microseconds kMinWakeMargin{100};
// ...and at most this, so a stall elsewhere does not turn into a long spin.
constexpr std::chrono::microseconds kMaxWakeMargin{2000};

void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

PtyServer::PtyServer(VirtualInstrument& engine, std::mutex& engine_mutex, int baud)
    : engine_(engine),
      engine_mutex_(engine_mutex),
      baud_(baud > 0 ? baud : 0),
      wake_margin_(kMinWakeMargin) {
  if (::pipe2(stop_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    Fail("pipe");
    return;
  }
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) {
    Fail("posix_openpt");
    return;
  }
  master_ = master;
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    Fail("unlockpt");
    return;
  }
  char name[128];
  if (::ptsname_r(master_, name, sizeof name) != 0) {
    Fail("ptsname");
    return;
  }
  slave_path_ = name;
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave_ < 0) {
    Fail("open slave");
    return;
  }
  termios t{};
  if (::tcgetattr(slave_, &t) != 0) {
    Fail("tcgetattr");
    return;
  }
  ::cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  if (::tcsetattr(slave_, TCSANOW, &t) != 0) {
    Fail("tcsetattr");
    return;
  }
  int flags = ::fcntl(master_, F_GETFL);
  ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
#ifdef __linux__
  // Opens of the port from now on (ours is done); without it, the first
  // bytes from the tool stand for the open.
  open_watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (open_watch_ >= 0 && ::inotify_add_watch(open_watch_, name, IN_OPEN) < 0) {
    ::close(open_watch_);
    open_watch_ = -1;
  }
#endif
}

PtyServer::~PtyServer() {
  for (int fd : {master_, slave_, stop_pipe_[0], stop_pipe_[1], open_watch_}) {
    if (fd >= 0) ::close(fd);
  }
}

void PtyServer::Fail(const char* what) {
  error_ = std::string(what) + ": " + std::strerror(errno);
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

void PtyServer::Stop() {
  if (stop_pipe_[1] < 0) return;
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(stop_pipe_[1], &byte, 1);
}

void PtyServer::ReadInput() {
  std::uint8_t buffer[4096];
  for (;;) {
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // EAGAIN: drained; EIO: no slave side open
    Clock::time_point now = Clock::now();
    if (!opened_) NoteOpened();
    if (echo_ != Echo::kNone && output_.size() + static_cast<std::size_t>(n) <= kMaxOutput) {
      output_.insert(output_.end(), buffer, buffer + n);
    }
    if (!Answers()) continue;  // not an instrument: nothing is answered
    reply_.clear();
    {
      std::lock_guard<std::mutex> lock(engine_mutex_);
      const std::size_t noted = engine_.Transcript().size();
      engine_.Receive(buffer, static_cast<std::size_t>(n), reply_);
      if (wire_log_enabled_) NoteRead(now, static_cast<std::size_t>(n), noted);
    }
    if (baud_ == 0) {
      if (output_.size() + reply_.size() <= kMaxOutput) {
        output_.insert(output_.end(), reply_.begin(), reply_.end());
      }
      continue;
    }
    // The request's bytes occupy the line first, then the reply's.
    auto byte_time = std::chrono::nanoseconds(10'000'000'000LL / baud_);
    if (line_free_ < now) line_free_ = now;
    line_free_ += byte_time * n;
    if (!reply_.empty()) {
      line_free_ += byte_time * static_cast<long long>(reply_.size());
      pending_.push_back({line_free_, reply_});
    }
  }
}

void PtyServer::NoteOpened() {
  std::uint8_t events[4096];
  while (open_watch_ >= 0 && ::read(open_watch_, events, sizeof events) > 0) {
  }
  if (opened_) return;
  opened_ = true;
  std::lock_guard<std::mutex> lock(engine_mutex_);
  engine_.PortOpened();
}

void PtyServer::NoteRead(Clock::time_point when, std::size_t bytes, std::size_t noted) {
  if (wire_log_.size() >= kMaxWireEvents) return;
  // "bootloader 02" or "firmware $PVLMWMM" per request completed by this read.
  std::string completed;
  const auto& transcript = engine_.Transcript();
  for (std::size_t i = noted; i < transcript.size(); ++i) {
    const std::string& line = transcript[i];
    std::size_t end = line.find(' ');
    if (end != std::string::npos) end = line.find_first_of(" ,*", end + 1);
    if (!completed.empty()) completed += ';';
    completed += line.substr(0, end);
  }
  wire_log_.push_back({when, false, bytes, std::move(completed)});
}

// "$GPRMC,000001.00,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*hh"
// with the time field counting up, so no two lines are the same.
void PtyServer::SendChatter(Clock::time_point now) {
  if (chatter_ms_ == 0 || now < next_chatter_) return;
  if (next_chatter_ == Clock::time_point{}) next_chatter_ = now;
  next_chatter_ += std::chrono::milliseconds(chatter_ms_);
  if (next_chatter_ < now) next_chatter_ = now + std::chrono::milliseconds(chatter_ms_);
  if (chatter_kind_ == Chatter::kWhileFirmwareRuns) {
    std::lock_guard<std::mutex> lock(engine_mutex_);
    engine_.Poll();
    if (engine_.CurrentMode() != VirtualInstrument::Mode::kFirmware) return;
  }
  int n = chatter_lines_++;
  char body[96];
  std::snprintf(body, sizeof body,
                "GPRMC,%02d%02d%02d.00,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W",
                n / 3600 % 24, n / 60 % 60, n % 60);
  std::string line = std::string("$") + body + "*" + NMEAChecksum(body) + "\r\n";
  if (output_.size() + line.size() <= kMaxOutput)
    output_.insert(output_.end(), line.begin(), line.end());
}

bool PtyServer::WriteOutput() {
  std::size_t done = 0;
  while (done < output_.size()) {
    // Lateness counts up to the hand-over; the write itself is the
    // pseudo-terminal's time, as the last byte's travel is a real line's.
    Clock::time_point handed = Clock::now();
    ssize_t n = ::write(master_, output_.data() + done, output_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
    if (wire_log_enabled_ && wire_log_.size() < kMaxWireEvents) {
      WireEvent event{Clock::now(), true, static_cast<std::size_t>(n), {}};
      if (baud_ > 0) event.late = std::max(handed - output_due_, Clock::duration::zero());
      wire_log_.push_back(std::move(event));
    }
  }
  output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(done));
  return output_.empty();
}

void PtyServer::TakeDueReplies(Clock::time_point now) {
  while (!pending_.empty() && pending_.front().due <= now) {
    auto& bytes = pending_.front().bytes;
    if (output_.size() + bytes.size() <= kMaxOutput) {
      output_.insert(output_.end(), bytes.begin(), bytes.end());
    }
    output_due_ = pending_.front().due;
    pending_.pop_front();
  }
}

int PtyServer::Wait(const Clock::time_point* deadline) {
  timespec wait{};
  timespec* timeout = nullptr;
  if (deadline != nullptr) {
    auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - Clock::now()).count();
    if (ns < 0) ns = 0;
    wait.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    wait.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    timeout = &wait;
  }
  pollfd fds[3] = {{stop_pipe_[0], POLLIN, 0},
                   {master_, static_cast<short>(POLLIN | (output_.empty() ? 0 : POLLOUT)), 0},
                   {opened_ ? -1 : open_watch_, POLLIN, 0}};
  int ready = ::ppoll(fds, 3, timeout, nullptr);
  if (ready < 0) return errno == EINTR ? 1 : -1;
  if (ready == 0) return 0;
  if (fds[0].revents != 0) return -1;
  if (fds[2].revents & POLLIN) NoteOpened();
  if (fds[1].revents & POLLIN) ReadInput();
  if (fds[1].revents & (POLLHUP | POLLERR) && !(fds[1].revents & POLLIN)) {
    // Only while no slave side is open (ours normally is): wait a little.
    timespec nap{0, 2'000'000};
    ::ppoll(fds, 1, &nap, nullptr);
  }
  return 1;
}

void PtyServer::Run() {
  if (!Ok()) return;
#ifdef __linux__
  // Timers end when asked, not up to the default 50 us later.
  if (baud_ > 0) ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
  for (;;) {
    TakeDueReplies(Clock::now());
    SendChatter(Clock::now());
    if (!output_.empty()) WriteOutput();
    if (pending_.empty()) {
      // Nothing to answer: wake for the next input or chatter line.
      if (Wait(chatter_ms_ > 0 ? &next_chatter_ : nullptr) < 0) return;
      continue;
    }
    const Clock::time_point due = pending_.front().due;
    const Clock::time_point wake = due - wake_margin_;
    if (Clock::now() < wake) {
      int waited = Wait(&wake);
      if (waited < 0) return;
      if (waited == 0) {
        // Woken by the timer: keep the margin above the recent wake-up
        // delays, letting it shrink slowly when they do.
        auto late = Clock::now() - wake;
        auto margin = std::max(wake_margin_ - wake_margin_ / 32, late + late / 2);
        wake_margin_ = std::clamp<Clock::duration>(margin, kMinWakeMargin, kMaxWakeMargin);
      }
      continue;
    }
    // The last stretch, waited actively; input that comes meanwhile is read
    // right after the reply went out.
    while (Clock::now() < due) SpinPause();
  }
}

}  // namespace lumo::sim
