// A serial port whose far side is a fixed run of bytes: every read takes the
// next ones, and once they are used up every read times out, as a silent
// device would. Writes always succeed and are only counted. No waiting: a
// time-out is immediate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result_code.h"
#include "serial/serial_port.h"

namespace lumo::fuzz {

class ScriptedPort : public SerialPort {
 public:
  ScriptedPort(const std::uint8_t* data, std::size_t size)
      : input_(reinterpret_cast<const char*>(data), size) {}

  void OpenPort(const std::string&) override { open_ = true; }
  void ConfigurePort(int) override {}
  void ClosePort() override { open_ = false; }
  bool PortIsOpen() const override { return open_; }
  void PurgePort() override {}
  void FlushPort() override {}
  void SetDeadlockTimeout(int) override {}

  int WriteBlock(const std::uint8_t*, std::size_t count) override {
    error_ = 0;
    written_ += count;
    return static_cast<int>(count);
  }

  std::uint8_t ReadByte(int) override {
    if (pos_ >= input_.size()) {
      error_ = kPortTimeout;
      return 0;
    }
    error_ = 0;
    return static_cast<std::uint8_t>(input_[pos_++]);
  }

  std::string ReadUntil(std::string_view terminator, int) override {
    std::size_t end = terminator.empty() ? std::string_view::npos : input_.find(terminator, pos_);
    if (end == std::string_view::npos) {
      error_ = kPortTimeout;  // what came stays for the next read
      return {};
    }
    error_ = 0;
    std::string line(input_.substr(pos_, end - pos_));
    pos_ = end + terminator.size();
    return line;
  }

  int LastErrorCode() const override { return error_; }

  std::size_t Consumed() const { return pos_; }
  std::size_t Written() const { return written_; }

 private:
  std::string_view input_;
  std::size_t pos_ = 0;
  std::size_t written_ = 0;
  int error_ = 0;
  bool open_ = true;
};

// Aborts with a message: a broken property is a finding like a crash.
[[noreturn]] inline void Fail(const char* what) {
  __builtin_printf("property broken: %s\n", what);
  __builtin_trap();
}

#define FUZZ_CHECK(condition)                         \
  do {                                                \
    if (!(condition)) ::lumo::fuzz::Fail(#condition); \
  } while (0)

}  // namespace lumo::fuzz
