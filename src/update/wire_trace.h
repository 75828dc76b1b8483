// A serial port that writes every exchange to a text stream as it goes, for
// looking at what went over the wire after a run failed in the field. It
// stands between the run and the real port and changes nothing that passes.
//
// One line per request and per reply:
//
//   1234567 -> 55 55 01 40 80 00 00 3F 04 | read 01 count 64 address 000080
//   1259012 <- 55 55 01 40 80 00 00 ... 04 | reply 01 address 000080, 256 data bytes
//   4102230 -> 24 50 56 4C 4D 56 49 44 ... | $PVLMVID*...
//
// The first field is the time since the port was last opened in
// microseconds (for a sentence, when its first character went); "--" lines tell the opening, the
// speed, the closing and the waits that ended without a whole reply. Each line is handed to the
// stream and flushed as soon as it is complete, so a crash keeps what went before.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "bootloader/medpic_frames.h"
#include "serial/serial_port.h"

namespace lumo {

class WireTrace : public SerialPort {
 public:
  // Status reports of `port` are passed on to this port's hook.
  WireTrace(SerialPort& port, std::ostream& out);
  ~WireTrace() override;
  WireTrace(const WireTrace&) = delete;
  WireTrace& operator=(const WireTrace&) = delete;

  void OpenPort(const std::string& name) override;
  void ConfigurePort(int speed) override;
  void ClosePort() override;
  bool PortIsOpen() const override { return port_.PortIsOpen(); }
  void PurgePort() override;
  void FlushPort() override { port_.FlushPort(); }
  void SetDeadlockTimeout(int milliseconds) override { port_.SetDeadlockTimeout(milliseconds); }
  int WriteBlock(const std::uint8_t* data, std::size_t count) override;
  std::uint8_t ReadByte(int timeout_milliseconds) override;
  std::string ReadUntil(std::string_view terminator, int timeout_milliseconds) override;
  std::span<const std::uint8_t> PeekReceived() const override { return port_.PeekReceived(); }
  void TakeReceived(std::size_t count) override;
  int LastErrorCode() const override { return port_.LastErrorCode(); }

  // What a frame or a sentence is, as the trace line names it.
  static std::string DescribeRequest(const std::uint8_t* data, std::size_t count);

 private:
  using Clock = std::chrono::steady_clock;

  void Line(const char* direction, const std::uint8_t* data, std::size_t count,
            const std::string& what, Clock::time_point at = Clock::now());
  void Note(const std::string& what);
  // Adds a received byte to the reply being gathered; writes the reply's
  // line once the byte ends a frame.
  void Gather(std::uint8_t byte);
  // Writes the reply bytes gathered so far, if any, as an unfinished reply.
  void FlushPending(const std::string& why);
  // Writes the sentence written so far, if any (its line end not yet sent).
  void FlushSentence();

  SerialPort& port_;
  std::ostream& out_;
  Clock::time_point opened_;
  std::string line_;
  // A sentence goes out one character per write; it is traced as one line
  // when its line end has gone, stamped with the time of its first byte.
  std::vector<std::uint8_t> sentence_;
  Clock::time_point sentence_started_;
  // The reply being received byte by byte, as it came and as decoded.
  std::vector<std::uint8_t> pending_;
  std::array<std::uint8_t, kMaxEncodedFrame> reply_{};
  FrameDecoder decoder_{reply_.data(), static_cast<int>(reply_.size()) - 1};
};

}  // namespace lumo
