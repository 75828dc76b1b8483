// The virtual instrument's firmware on a pseudo-terminal, served by a thread:
// the code under test opens PortName() with the real serial port and talks to
// it as to the instrument. Replies can be held back and released later, which
// makes a late reply without relying on how long anything takes.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/firmware_mode.h"
#include "support/pty.h"

namespace lumo::testing {

class FirmwareLine {
 public:
  explicit FirmwareLine(sim::FirmwareOptions options = {})
      : mode_(std::move(options)), thread_([this] { Serve(); }) {}
  ~FirmwareLine() {
    stop_ = true;
    thread_.join();
  }
  FirmwareLine(const FirmwareLine&) = delete;
  FirmwareLine& operator=(const FirmwareLine&) = delete;

  bool Ok() const { return pty_.Ok(); }
  const std::string& PortName() const { return pty_.SlavePath(); }

  std::vector<sim::RecordedWrite> Writes() {
    std::lock_guard lock(mutex_);
    return mode_.Writes();
  }
  int ResetCount() {
    std::lock_guard lock(mutex_);
    return mode_.ResetCount();
  }
  // Every byte the instrument received.
  std::string Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

  // While held, replies are kept back instead of sent.
  void HoldReplies(bool hold) {
    std::lock_guard lock(mutex_);
    hold_ = hold;
  }
  // Sends what was held back; returns once it is written to the line.
  void ReleaseHeld() {
    std::lock_guard lock(mutex_);
    pty_.Write(held_);
    held_.clear();
  }
  // Waits (bounded) until the instrument has answered `count` sentences.
  bool WaitForSentences(int count) {
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard lock(mutex_);
        if (mode_.SentenceCount() >= count) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  void Serve() {
    std::uint8_t buffer[4096];
    std::vector<std::uint8_t> out;
    while (!stop_) {
      pollfd p{pty_.MasterFd(), POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      ssize_t n = ::read(pty_.MasterFd(), buffer, sizeof buffer);
      if (n <= 0) {
        // No port open on the other side yet (EIO): wait for one.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      std::lock_guard lock(mutex_);
      received_.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
      out.clear();
      mode_.Receive(buffer, static_cast<std::size_t>(n), out);
      if (hold_) {
        held_.insert(held_.end(), out.begin(), out.end());
      } else if (!out.empty()) {
        pty_.Write(out);
      }
    }
  }

  Pty pty_;
  std::mutex mutex_;
  sim::FirmwareMode mode_;
  std::string received_;
  bool hold_ = false;
  std::vector<std::uint8_t> held_;
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace lumo::testing
