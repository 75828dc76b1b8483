/*
 * Forwards port calls to the wrapped port and turns the bytes that pass into trace lines. A
 * written frame gets its line at once, while sentence characters and received bytes gather in two
 * separate buffers until a line end or a complete frame closes them. Opening, closing, purging and
 * a change of direction first flush what has gathered, so the lines keep the order of the traffic.
 * The lines all leave through one function, which falls silent after a refused line until a new
 * output is set.
 */
#include "update/wire_trace.h"

#include <utility>

#include "bootloader/medpic.h"
#include "common/hex_digits.h"

namespace lumo {
namespace {

// The 24-bit device address of a memory request, low byte first on the wire.
std::string Address(const std::uint8_t* payload) {
  return HexNumber(static_cast<std::uint32_t>(payload[2] | payload[3] << 8 | payload[4] << 16), 6);
}

std::string Code(std::uint8_t command) { return HexNumber(command, 2); }

// The request a payload carries (checksum byte excluded).
std::string RequestText(const std::uint8_t* p, int length) {
  if (length < 1) return "empty frame";
  const std::uint8_t command = p[0];
  if (command == kCmdReadVersion) return "read version";
  if (command == kCmdVerifyOk) return "verify-OK";
  // The length is checked before the count and address bytes are touched, so a short payload is
  // described by its code and size alone.
  if (length < kMemoryHeaderBytes)
    return "command " + Code(command) + ", " + std::to_string(length) + " bytes";
  const std::string count = std::to_string(p[1]);
  switch (command) {
    case kCmdReadProgram:
    case kCmdReadData:
    case kCmdReadConfig:
      return "read " + Code(command) + " count " + count + " address " + Address(p);
    case kCmdWriteProgram:
    case kCmdWriteData:
    case kCmdWriteConfig:
      return "write " + Code(command) + " count " + count + " address " + Address(p) + ", " +
             std::to_string(length - kMemoryHeaderBytes) + " data bytes";
    case kCmdErase:
      return "erase " + Code(command) + " count " + count + " address " + Address(p);
    default:
      return "command " + Code(command) + ", " + std::to_string(length) + " bytes";
  }
}

// The reply a payload carries (checksum byte excluded).
std::string ReplyText(const std::uint8_t* p, int length) {
  if (length < 1) return "reply without data";
  const std::uint8_t command = p[0];
  if (command == kCmdVerifyOk) return "reply 08";
  // The byte at index 3 is printed first: 05 at index 2 and 01 at index 3 read as "version 1.5".
  if (command == kCmdReadVersion && length >= 4) {
    return "reply 00 version " + std::to_string(p[3]) + "." + std::to_string(p[2]);
  }
  if (length >= kMemoryHeaderBytes && command >= kCmdReadProgram && command <= kCmdWriteConfig) {
    std::string text = "reply " + Code(command) + " address " + Address(p);
    if (command == kCmdReadProgram || command == kCmdReadData || command == kCmdReadConfig) {
      text += ", " + std::to_string(length - kMemoryHeaderBytes) + " data bytes";
    }
    return text;
  }
  return "reply " + Code(command) + ", " + std::to_string(length) + " bytes";
}

// A sentence without its line end.
std::string SentenceText(const std::uint8_t* data, std::size_t count) {
  std::string text(reinterpret_cast<const char*>(data), count);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// A decoded frame that carries no payload: too long, a bad checksum, or
// empty (not even a checksum byte).
std::string FrameOutcome(const FrameResult& result) {
  // A frame that decoded well but holds no bytes also comes here and falls to the default, giving
  // "frame error 0".
  switch (result.outcome) {
    case FrameResult::Outcome::kTooLong:
      return "frame too long";
    case FrameResult::Outcome::kBadChecksum:
      return "frame with a bad checksum";
    default:
      return "frame error " + std::to_string(result.bytes);
  }
}

}  // namespace

WireTrace::WireTrace(SerialPort& port, TraceWriter write, TraceFailure failed)
    : port_(port), write_(std::move(write)), failed_(std::move(failed)), opened_(Clock::now()) {
  line_.reserve(2 * kMaxEncodedFrame * 3);
  // The hook captures `this` and stays on the port until the destructor takes it off, so the port
  // must outlive the trace.
  port_.SetStatusHook([this](PortStatus reason, int value) { ReportStatus(reason, value); });
}

// The stream is held by reference and must outlive the trace. Without a failure hook, a failed
// stream just ends the output.
WireTrace::WireTrace(SerialPort& port, std::ostream& out)
    : WireTrace(port, [&out](std::string_view text) {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        return out ? std::string() : std::string("the stream failed");
      }) {}

// Gathered bytes and the time origin are kept, so a reply begun under the old output is written to
// the new one.
void WireTrace::SetOutput(TraceWriter write, TraceFailure failed) {
  write_ = std::move(write);
  failed_ = std::move(failed);
  stopped_ = false;
}

// What is still gathered gets its line while the writer and the port are there to be used.
WireTrace::~WireTrace() {
  FlushSentence();
  FlushPending("end of trace");
  port_.SetStatusHook(nullptr);
}

std::string WireTrace::DescribeRequest(const std::uint8_t* data, std::size_t count) {
  if (count >= 2 && data[0] == kFrameStx && data[1] == kFrameStx) {
    std::array<std::uint8_t, kMaxEncodedFrame> payload{};
    FrameDecoder decoder(payload.data(), static_cast<int>(payload.size()) - 1);
    for (std::size_t i = 0; i < count; ++i) {
      if (!decoder.Feed(data[i])) continue;
      const FrameResult r = decoder.Result();
      // The last decoded byte is the checksum and is left out of the length. A frame of a checksum
      // alone thus has length 0 and reads "empty frame".
      return r.Ok() && r.bytes > 0 ? RequestText(payload.data(), r.bytes - 1) : FrameOutcome(r);
    }
    return "unfinished frame";
  }
  return SentenceText(data, count);
}

void WireTrace::OpenPort(const std::string& name) {
  // Both flushes come before the clock is reset; a sentence begun earlier would otherwise be
  // stamped with a negative time.
  FlushSentence();
  FlushPending("port opened again");
  opened_ = Clock::now();
  port_.OpenPort(name);
  Note("open " + name +
       (port_.LastErrorCode() != 0 ? ": error " + std::to_string(port_.LastErrorCode())
                                   : std::string()));
}

void WireTrace::ConfigurePort(int speed) {
  port_.ConfigurePort(speed);
  Note("speed " + std::to_string(speed));
}

void WireTrace::ClosePort() {
  FlushSentence();
  FlushPending("port closed");
  port_.ClosePort();
  Note("close");
}

void WireTrace::PurgePort() {
  // The purge discards the rest of a half-received reply, so what came of it is written as
  // unfinished first.
  FlushSentence();
  FlushPending("purged");
  port_.PurgePort();
}

int WireTrace::WriteBlock(const std::uint8_t* data, std::size_t count) {
  FlushPending("next request");
  // Flushing restarts the decoder only when bytes were pending; this makes each write start the
  // next reply afresh in either case.
  decoder_.Restart();
  const bool frame = count >= 2 && data[0] == kFrameStx && data[1] == kFrameStx;
  // An empty write takes this branch too, so the sentence path below can rely on the buffer having
  // a last byte.
  if (frame || count == 0) {
    FlushSentence();
    const Clock::time_point at = Clock::now();
    // Sent before the line is written, so that the trace costs the wire no time.
    const int written = port_.WriteBlock(data, count);
    Line("->", data, count, DescribeRequest(data, count), at);
    return written;
  }
  if (sentence_.empty()) sentence_started_ = Clock::now();
  sentence_.insert(sentence_.end(), data, data + count);
  const int written = port_.WriteBlock(data, count);
  // The size limit keeps a sentence without a line end from growing on and on; it is then traced
  // in pieces.
  if (sentence_.back() == '\n' || sentence_.size() >= kMaxEncodedFrame) FlushSentence();
  return written;
}

void WireTrace::FlushSentence() {
  if (sentence_.empty()) return;
  Line("->", sentence_.data(), sentence_.size(),
       DescribeRequest(sentence_.data(), sentence_.size()), sentence_started_);
  sentence_.clear();
}

std::uint8_t WireTrace::ReadByte(int timeout_milliseconds) {
  // Once a read starts, the sentence before it is over, so its line goes ahead of the reply's.
  FlushSentence();
  std::uint8_t byte = port_.ReadByte(timeout_milliseconds);
  if (port_.LastErrorCode() != 0) {
    const std::string why = "no byte within " + std::to_string(timeout_milliseconds) +
                            " ms, error " + std::to_string(port_.LastErrorCode());
    // A timeout in mid-reply becomes the reason on the unfinished reply's line, with the bytes
    // that did come; with nothing gathered it gets a line of its own.
    if (pending_.empty()) {
      Note(why);
    } else {
      FlushPending(why);
    }
    return byte;
  }
  Gather(byte);
  return byte;
}

void WireTrace::TakeReceived(std::size_t count) {
  FlushSentence();
  // The bytes are looked at before the port gives them up, and no more are traced than it holds,
  // while the full count is still passed on.
  std::span<const std::uint8_t> held = port_.PeekReceived();
  for (std::size_t i = 0; i < count && i < held.size(); ++i) Gather(held[i]);
  port_.TakeReceived(count);
}

// The raw bytes are kept for the hex column and the decoder fills `reply_` for the description.
// Both start over after a complete frame, good or bad, so the next byte opens a new reply.
void WireTrace::Gather(std::uint8_t byte) {
  pending_.push_back(byte);
  if (decoder_.Feed(byte)) {
    const FrameResult r = decoder_.Result();
    Line("<-", pending_.data(), pending_.size(),
         r.Ok() && r.bytes > 0 ? ReplyText(reply_.data(), r.bytes - 1) : FrameOutcome(r));
    pending_.clear();
    decoder_.Restart();
  }
}

std::string WireTrace::ReadUntil(std::string_view terminator, int timeout_milliseconds) {
  FlushSentence();
  FlushPending("sentence read");
  std::string text = port_.ReadUntil(terminator, timeout_milliseconds);
  if (port_.LastErrorCode() != 0) {
    Note("no whole reply within " + std::to_string(timeout_milliseconds) + " ms, error " +
         std::to_string(port_.LastErrorCode()));
    return text;
  }
  // The terminator is put back for the hex column, while the description shows the text without
  // it.
  std::string bytes = text;
  bytes.append(terminator);
  Line("<-", reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), text);
  return text;
}

// With no bytes the hex column is left out: a note "close" at 1500 microseconds gives "1500 -- |
// close".
void WireTrace::Line(const char* direction, const std::uint8_t* data, std::size_t count,
                     const std::string& what, Clock::time_point at) {
  if (!write_ || stopped_) return;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(at - opened_).count();
  line_ = std::to_string(us);
  line_ += ' ';
  line_ += direction;
  for (std::size_t i = 0; i < count; ++i) {
    line_ += ' ';
    AppendHexByte(line_, data[i]);
  }
  line_ += " | ";
  line_ += what;
  line_ += '\n';
  const std::string reason = write_(line_);
  // An empty reason means the line was taken.
  if (reason.empty()) return;
  // Set before the hook runs: whatever it does, it hears of one failure.
  stopped_ = true;
  if (failed_) failed_(reason);
}

void WireTrace::Note(const std::string& what) { Line("--", nullptr, 0, what); }

void WireTrace::FlushPending(const std::string& why) {
  if (pending_.empty()) return;
  Line("<-", pending_.data(), pending_.size(), "unfinished reply: " + why);
  // Emptied even when the trace has stopped and no line was written, so old bytes cannot run into
  // the next reply.
  pending_.clear();
  decoder_.Restart();
}

}  // namespace lumo
