#include "bootloader/medpic_frames.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <optional>
#include <span>

namespace lumo {
namespace {

FrameResult WriteEncoded(SerialPort& port, const std::uint8_t* frame, std::size_t size) {
  int written = port.WriteBlock(frame, size);
  if (port.LastErrorCode() != 0) return FrameResult::PortError(port.LastErrorCode());
  return FrameResult::Bytes(written);
}

}  // namespace

std::uint8_t FrameChecksum(const std::uint8_t* payload, std::size_t length) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < length; ++i) sum += payload[i];
  return static_cast<std::uint8_t>(0u - sum);
}

std::size_t EncodeFrame(const std::uint8_t* payload, std::size_t length, std::uint8_t* out) {
  std::size_t n = 0;
  out[n++] = kFrameStx;
  out[n++] = kFrameStx;
  unsigned sum = 0;
  for (std::size_t i = 0; i < length; ++i) {
    std::uint8_t byte = payload[i];
    if (NeedsEscape(byte)) out[n++] = kFrameDle;
    out[n++] = byte;
    sum += byte;
  }
  auto checksum = static_cast<std::uint8_t>(0u - sum);
  if (NeedsEscape(checksum)) out[n++] = kFrameDle;
  out[n++] = checksum;
  out[n++] = kFrameEtx;
  return n;
}

void FrameDecoder::Restart() {
  state_ = State::kSearch;
  start_bytes_needed_ = 2;
  stored_ = 0;
  sum_ = 0;
  overflow_ = false;
}

void FrameDecoder::Store(std::uint8_t byte) {
  if (overflow_ || stored_ > last_index_) {
    overflow_ = true;  // the rest of this frame is read but kept nowhere
    return;
  }
  buffer_[stored_++] = byte;
  sum_ += byte;
}

bool FrameDecoder::Feed(std::uint8_t byte) {
  switch (state_) {
    case State::kSearch:
      if (byte == kFrameStx) {
        if (--start_bytes_needed_ == 0) {
          state_ = State::kData;
          stored_ = 0;
          sum_ = 0;
          overflow_ = false;
        }
      } else {
        start_bytes_needed_ = 2;
      }
      return false;
    case State::kEscaped:
      Store(byte);
      state_ = State::kData;
      return false;
    case State::kData:
      break;
  }
  switch (byte) {
    case kFrameEtx:
      state_ = State::kSearch;
      start_bytes_needed_ = 2;
      return true;
    case kFrameDle:
      state_ = State::kEscaped;
      return false;
    case kFrameStx:
      // An unescaped start byte abandons the frame and may begin the next one.
      Restart();
      start_bytes_needed_ = 1;
      return false;
    default:
      Store(byte);
      return false;
  }
}

FrameResult FrameDecoder::Result() const {
  if (overflow_) return FrameResult::Failure(FrameResult::Outcome::kTooLong);
  if ((sum_ & 0xFF) != 0) return FrameResult::Failure(FrameResult::Outcome::kBadChecksum);
  return FrameResult::Bytes(stored_);
}

FrameResult SendFrame(SerialPort& port, const std::uint8_t* buffer, int length) {
  if (length < 0 || length > kMaxFramePayload) return FrameResult::PortError(kPortMaxBuffer);
  std::array<std::uint8_t, kMaxEncodedFrame> frame;
  std::size_t size = EncodeFrame(buffer, static_cast<std::size_t>(length), frame.data());
  return WriteEncoded(port, frame.data(), size);
}

FrameResult ReceiveFrame(SerialPort& port, std::span<std::uint8_t> frame, int timeout_ms,
                         RunControl* abort_watch) {
  using Clock = std::chrono::steady_clock;
  auto whole_ms = [](Clock::duration d) {
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(d).count());
  };
  FrameDecoder decoder(frame.data(), static_cast<int>(frame.size()) - 1);
  std::optional<FrameResult> result;  // set once the reply ended or a read failed

  // Reads until the reply ends, a read fails or the slice's time is up.
  auto slice = [&](int slice_ms) {
    const Clock::time_point slice_end = Clock::now() + std::chrono::milliseconds(slice_ms);
    for (;;) {
      // What the port already holds is decoded in one pass (a reply mostly
      // comes in one OS read); bytes after the frame stay in the port.
      std::span<const std::uint8_t> held = port.PeekReceived();
      if (!held.empty()) {
        std::size_t used = 0;
        bool ended = false;
        while (used < held.size() && !ended) ended = decoder.Feed(held[used++]);
        port.TakeReceived(used);
        if (ended) {
          result = decoder.Result();
          return true;
        }
      }
      const bool escaped = decoder.AwaitingEscaped();
      // The clock, not the port, ends a wait that bytes keep arriving in: it
      // is read once per OS read (or per byte where the port lends none).
      const Clock::time_point now = Clock::now();
      if (now >= slice_end) return false;
      std::uint8_t byte = port.ReadByte(whole_ms(slice_end - now));
      int error = port.LastErrorCode();
      if (error == kPortTimeout) return false;  // the slice ended; the wait tells the rest
      // The byte after an escape is data: only a time-out counts there.
      if (!escaped && error != 0) {
        result = FrameResult::PortError(error);
        return true;
      }
      if (decoder.Feed(byte)) {
        result = decoder.Result();
        return true;
      }
    }
  };
  const WaitEnd end = WaitInSlices(timeout_ms, slice, [abort_watch](int) {
    return abort_watch == nullptr || !abort_watch->LookForAbort();
  });
  if (result) return *result;
  if (end == WaitEnd::kStopped) return FrameResult::Failure(FrameResult::Outcome::kAborted);
  return decoder.AwaitingEscaped() ? FrameResult::Failure(FrameResult::Outcome::kDleTimeout)
                                   : FrameResult::PortError(kPortTimeout);
}

FrameResult Transact(SerialPort& port, std::span<std::uint8_t> frame, int request_length,
                     const ReplyWait& wait) {
  if (request_length < 0 || request_length > kMaxFramePayload ||
      static_cast<std::size_t>(request_length) > frame.size()) {
    return FrameResult::PortError(kPortMaxBuffer);
  }
  // The encoded request is kept so that a resend does not depend on the
  // buffer the reply has overwritten.
  std::array<std::uint8_t, kMaxEncodedFrame> encoded;
  std::size_t size =
      EncodeFrame(frame.data(), static_cast<std::size_t>(request_length), encoded.data());
  int attempts = wait.retries > 1 ? wait.retries : 1;
  FrameResult result;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    WriteEncoded(port, encoded.data(), size);  // a failed send shows as a failed reply
    result = ReceiveFrame(port, frame, wait.timeout_ms, wait.abort_watch);
    if (!result.Spoiled()) break;
  }
  return result;
}

}  // namespace lumo
