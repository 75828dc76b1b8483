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
// output as soon as it is complete, so a crash keeps what went before.
//
// A trace never decides a run's outcome: when the output cannot take a line
// (a full disk, /dev/full), the trace stops there, says why once through its
// failure hook (show_error.h words it: TraceStoppedLine), and everything else
// goes on as before.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bootloader/medpic_frames.h"
#include "serial/serial_port.h"

namespace lumo {

// Where the trace's lines go: writes all of `text` and returns "", or the
// reason it could not, in plain words.
using TraceWriter = std::function<std::string(std::string_view text)>;
// Told the writer's reason when a line could not be written.
using TraceFailure = std::function<void(const std::string& reason)>;

class WireTrace : public SerialPort {
 public:
  // Status reports of `port` are passed on to this port's hook. Lines go to
  // `write`; the first one it refuses is told to `failed`, and none is
  // written after it.
  WireTrace(SerialPort& port, TraceWriter write, TraceFailure failed = {});
  // Lines go to `out`, flushed one by one (a stream that fails stops the
  // trace, silently).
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

  // A new output (and failure hook) for the lines from now on; the trace
  // writes again if it had stopped. Without a writer, lines are dropped.
  void SetOutput(TraceWriter write, TraceFailure failed = {});
  // True once a line was refused since the output was set.
  bool Stopped() const { return stopped_; }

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
  TraceWriter write_;
  TraceFailure failed_;
  bool stopped_ = false;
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
