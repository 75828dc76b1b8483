// A serial port whose far side is a script: bytes given in advance (the
// constructor, Feed) are read in order, and each write makes the next of
// `replies` readable. Once the input is used up every read times out at once,
// as a silent device would, without waiting. Writes are kept in `writes` and
// succeed unless `write_error` says otherwise. With `lend_input` the port also
// lends its unread input at once (PeekReceived), as a real port lends what
// one OS read brought: all of it, or up to the end of the piece it is in when
// it was fed in pieces, as a reply that came in several OS reads; without it
// a reader has to go byte by byte.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "serial/result_code.h"
#include "serial/serial_port.h"

namespace lumo::testing {

class ScriptedPort : public SerialPort {
 public:
  using Bytes = std::vector<std::uint8_t>;

  ScriptedPort() = default;
  ScriptedPort(const std::uint8_t* data, std::size_t size)
      : input_(reinterpret_cast<const char*>(data), size) {}

  std::deque<Bytes> replies;
  std::vector<Bytes> writes;
  int write_error = 0;
  bool lend_input = false;

  void Feed(const Bytes& bytes) { input_.append(bytes.begin(), bytes.end()); }
  // Each piece as if it came in an OS read of its own.
  void FeedPieces(const std::vector<Bytes>& pieces) {
    for (const Bytes& piece : pieces) {
      Feed(piece);
      piece_ends_.push_back(input_.size());
    }
  }
  // Bytes read so far.
  std::size_t Consumed() const { return pos_; }

  void OpenPort(const std::string&) override { open_ = true; }
  void ConfigurePort(int) override {}
  void ClosePort() override { open_ = false; }
  bool PortIsOpen() const override { return open_; }
  void PurgePort() override {}
  void FlushPort() override {}
  void SetDeadlockTimeout(int) override {}

  int WriteBlock(const std::uint8_t* data, std::size_t count) override {
    writes.emplace_back(data, data + count);
    error_ = write_error;
    if (!replies.empty()) {
      input_.append(replies.front().begin(), replies.front().end());
      replies.pop_front();
    }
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

  std::span<const std::uint8_t> PeekReceived() const override {
    if (!lend_input) return {};
    auto end = std::upper_bound(piece_ends_.begin(), piece_ends_.end(), pos_);
    std::size_t until = end == piece_ends_.end() ? input_.size() : *end;
    return {reinterpret_cast<const std::uint8_t*>(input_.data()) + pos_, until - pos_};
  }
  void TakeReceived(std::size_t count) override {
    error_ = 0;
    pos_ += std::min(count, input_.size() - pos_);
  }

  std::string ReadUntil(std::string_view terminator, int) override {
    std::size_t end = terminator.empty() ? std::string::npos : input_.find(terminator, pos_);
    if (end == std::string::npos) {
      error_ = kPortTimeout;  // what came stays for the next read
      return {};
    }
    error_ = 0;
    std::string line = input_.substr(pos_, end - pos_);
    pos_ = end + terminator.size();
    return line;
  }

  int LastErrorCode() const override { return error_; }

 private:
  std::string input_;
  std::vector<std::size_t> piece_ends_;  // ascending offsets into input_
  std::size_t pos_ = 0;
  int error_ = 0;
  bool open_ = true;
};

}  // namespace lumo::testing
