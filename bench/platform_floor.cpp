// platform_floor: what this machine itself costs the paced benchmark, with
// none of Lumoloader's code in the way.
//
//   - timer: a process at the lowest real-time priority (where permitted)
//     sleeps 2.9 ms at a time, as the virtual instrument does between a
//     request and its reply at 921600 bit/s, and notes how late it wakes;
//   - pty: a parent plays the instrument (real-time where permitted, replies
//     2.8 ms after each request, written from an active wait as the sim
//     does), a child plays the tool (answers each 270-byte reply with one
//     byte at once). The gap is the parent's time from its reply's write to
//     its read of the answer: the floor under the benchmark's "between a
//     reply's last byte and the next request". Once with a child that sleeps
//     in poll() until the reply is there, once with a child that sleeps
//     until 100 us before the reply is due and then reads actively for at
//     most 300 us, yielding the processor between reads.
//
//   platform_floor [rounds]   (default 2000; each round takes about 3 ms)
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPause = std::chrono::microseconds(2800);
constexpr std::size_t kReply = 270;

bool RealTime() {
  sched_param p{};
  p.sched_priority = sched_get_priority_min(SCHED_FIFO);
  return ::sched_setscheduler(0, SCHED_FIFO, &p) == 0;
}

void Report(const char* what, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  double sum = 0;
  for (double u : us) sum += u;
  const std::size_t n = us.size();
  std::printf("%-44s median %6.1f us, mean %6.1f us, p90 %7.1f us, p99 %7.1f us, max %7.1f us\n",
              what, us[n / 2], sum / static_cast<double>(n), us[n * 9 / 10], us[n * 99 / 100],
              us[n - 1]);
}

double Us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void SleepUntil(Clock::time_point t) {
  const auto left = t - Clock::now();
  if (left > Clock::duration::zero()) std::this_thread::sleep_for(left);
}

// Reads `want` bytes; with an active stretch [from, from + spin) first.
void Take(int fd, std::size_t want, Clock::time_point from, Clock::duration spin) {
  char buffer[4096];
  std::size_t got = 0;
  if (spin > Clock::duration::zero()) {
    SleepUntil(from);
    const Clock::time_point end = Clock::now() + spin;
    while (got < want && Clock::now() < end) {
      ssize_t n = ::read(fd, buffer, std::min(want - got, sizeof buffer));
      if (n > 0)
        got += static_cast<std::size_t>(n);
      else
        ::sched_yield();
    }
  }
  while (got < want) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, -1);
    ssize_t n = ::read(fd, buffer, std::min(want - got, sizeof buffer));
    if (n > 0) got += static_cast<std::size_t>(n);
  }
}

void PtyGap(const char* what, int rounds, Clock::duration child_spin) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  char name[128];
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
      ::ptsname_r(master, name, sizeof name) != 0) {
    std::perror("pty");
    std::exit(1);
  }
  int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
  termios t{};
  ::tcgetattr(slave, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(slave, TCSANOW, &t);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  pid_t child = ::fork();
  if (child == 0) {
#ifdef PR_SET_TIMERSLACK
    ::prctl(PR_SET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);  // the default, as the tool has it
#endif
    Clock::time_point last = Clock::now();
    for (int i = 0; i < rounds; ++i) {
      Take(slave, kReply, last + kPause - std::chrono::microseconds(100), child_spin);
      [[maybe_unused]] ssize_t n = ::write(slave, "a", 1);
      last = Clock::now();
    }
    ::_exit(0);
  }
  RealTime();
  std::vector<double> gaps;
  const std::string reply(kReply, 'r');
  Clock::time_point due = Clock::now() + kPause;
  for (int i = 0; i < rounds; ++i) {
    SleepUntil(due - std::chrono::microseconds(200));
    while (Clock::now() < due) {
    }
    [[maybe_unused]] ssize_t n = ::write(master, reply.data(), reply.size());
    const Clock::time_point written = Clock::now();
    Take(master, 1, written, Clock::duration::zero());
    const Clock::time_point answered = Clock::now();
    gaps.push_back(Us(answered - written));
    due = answered + kPause;
  }
  ::waitpid(child, nullptr, 0);
  sched_param normal{};
  ::sched_setscheduler(0, SCHED_OTHER, &normal);
  ::close(slave);
  ::close(master);
  Report(what, gaps);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(100, std::atoi(argv[1])) : 2000;
  {
    std::vector<double> late;
    const bool rt = RealTime();
#ifdef PR_SET_TIMERSLACK
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    Clock::time_point next = Clock::now();
    for (int i = 0; i < rounds; ++i) {
      next += std::chrono::microseconds(2900);
      SleepUntil(next);
      late.push_back(Us(Clock::now() - next));
    }
    sched_param normal{};
    ::sched_setscheduler(0, SCHED_OTHER, &normal);
    Report(
        rt ? "timer: 2.9 ms sleeps, real-time, wake-up late" : "timer: 2.9 ms sleeps, wake-up late",
        late);
  }
  PtyGap("pty gap: the answering side sleeps", rounds, Clock::duration::zero());
  PtyGap("pty gap: it waits actively near the reply", rounds, std::chrono::microseconds(300));
  return 0;
}
