// The bootloader's frame layer (the bytes in bootloader_protocol.h): a payload
// travels as 0x55 0x55, the payload with 0x04, 0x05 and 0x55 escaped by a
// 0x05, a checksum byte (escaped the same way) that makes payload + checksum
// sum to 0 mod 256, and 0x04. Every exchange
// is one request frame and one reply frame, and the reply overwrites the
// request in the caller's buffer. Nothing here writes to the operator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "bootloader/bootloader_protocol.h"
#include "common/run_control.h"
#include "serial/result_code.h"  // the port's error codes
#include "serial/serial_port.h"

namespace lumo {

// Longest payload one frame carries: a 5-byte memory header and 256 data bytes.
inline constexpr int kMaxFramePayload = 261;
// 2 start bytes, every payload byte and the checksum escaped, the end byte.
inline constexpr std::size_t kMaxEncodedFrame = 528;

// The checksum that makes `length` bytes plus itself sum to 0 mod 256.
std::uint8_t FrameChecksum(const std::uint8_t* payload, std::size_t length);

// Encodes `length` (at most kMaxFramePayload) payload bytes into `out`, which
// holds kMaxEncodedFrame bytes; returns the frame's length. No allocation.
std::size_t EncodeFrame(const std::uint8_t* payload, std::size_t length, std::uint8_t* out);

// How a frame went: the bytes it took, or why it failed. A failure carries no
// count, and a count is never an error.
struct FrameResult {
  enum class Outcome {
    kOk,           // `bytes`: stored (the checksum included), or written
    kPortError,    // the port failed with `port_error`, its LastErrorCode
                   // (kPortTimeout: the reply did not come in time)
    kDleTimeout,   // the time ran out right after an escape byte
    kTooLong,      // the frame did not fit the buffer; the rest was read and dropped
    kBadChecksum,  // the payload and its checksum do not sum to 0 mod 256
    kAborted,      // Abort was set while the reply was awaited
  };
  Outcome outcome = Outcome::kOk;
  int bytes = 0;
  int port_error = 0;

  static constexpr FrameResult Bytes(int count) { return {Outcome::kOk, count, 0}; }
  static constexpr FrameResult PortError(int error) { return {Outcome::kPortError, 0, error}; }
  static constexpr FrameResult Failure(Outcome outcome) { return {outcome, 0, 0}; }

  bool Ok() const { return outcome == Outcome::kOk; }
  // A reply came but was spoiled on its way: sending the request again may help.
  bool Spoiled() const {
    return outcome == Outcome::kDleTimeout || outcome == Outcome::kTooLong ||
           outcome == Outcome::kBadChecksum;
  }
  friend bool operator==(const FrameResult&, const FrameResult&) = default;
};

// Takes a reply apart one byte at a time: waits for the start pair, drops the
// escapes, restarts on an unescaped 0x55, and never stores past `last_index`.
// ReceiveFrame drives it from the port; the virtual instrument from its input.
class FrameDecoder {
 public:
  FrameDecoder(std::uint8_t* buffer, int last_index) : buffer_(buffer), last_index_(last_index) {}

  // Back to waiting for a start pair.
  void Restart();
  // True when `byte` ended a frame; Result() then tells how it went.
  bool Feed(std::uint8_t byte);
  // The stored count (checksum byte included), kTooLong or kBadChecksum.
  FrameResult Result() const;
  // An escape byte was read and its data byte is still awaited.
  bool AwaitingEscaped() const { return state_ == State::kEscaped; }
  int Stored() const { return stored_; }

 private:
  enum class State { kSearch, kData, kEscaped };
  void Store(std::uint8_t byte);

  std::uint8_t* buffer_;
  int last_index_;
  State state_ = State::kSearch;
  int start_bytes_needed_ = 2;
  int stored_ = 0;
  unsigned sum_ = 0;
  bool overflow_ = false;
};

// Encodes `length` bytes of `buffer` and writes them with one WriteBlock.
// Returns the bytes written or the port's error; a payload longer than
// kMaxFramePayload is refused as kPortMaxBuffer and nothing is sent.
FrameResult SendFrame(SerialPort& port, const std::uint8_t* buffer, int length);

// Reads one frame into `frame`, never past its end. The whole reply must come
// within `timeout_ms` of the call (the request has just gone out), however
// many stray bytes arrive meanwhile: a device that talks but never answers
// (a GPS receiver, a modem) is a time-out like a silent one.
//
// Returns the stored count, the LastErrorCode of a failed read (kPortTimeout
// when the time ran out), kDleTimeout when the time ran out right after an
// escape, kTooLong or kBadChecksum.
//
// The wait goes in slices (common/sliced_wait.h); with `abort_watch`, the
// watch looks for Abort between two of them and, once it is set, the wait
// ends with kAborted.
FrameResult ReceiveFrame(SerialPort& port, std::span<std::uint8_t> frame,
                         int timeout_ms = kFrameByteTimeoutMs,
                         RunControl* abort_watch = nullptr);

// How an exchange waits for its reply: ReceiveFrame's time and watch, and how
// many attempts in all a spoiled reply gets (at least one).
struct ReplyWait {
  int retries = 1;
  int timeout_ms = kFrameByteTimeoutMs;
  RunControl* abort_watch = nullptr;
};

// Sends the request, the first `request_length` bytes of `frame`, and
// receives the reply into `frame`. A reply that came but was spoiled
// (FrameResult::Spoiled) has the same request sent again, up to
// `wait.retries` attempts in all. A time-out, an abort or any other port
// error ends at once: a silent device must not multiply the long waits. A
// request longer than kMaxFramePayload or `frame` is refused as kPortMaxBuffer.
FrameResult Transact(SerialPort& port, std::span<std::uint8_t> frame, int request_length,
                     const ReplyWait& wait = {});

}  // namespace lumo
