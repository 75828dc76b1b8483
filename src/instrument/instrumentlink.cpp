#include "instrument/instrumentlink.h"

#include <optional>
#include <string_view>

#include "instrument/foreign_sentence.h"
#include "instrument/instrument_protocol.h"
#include "instrument/nmea.h"

namespace lumo {
namespace {

constexpr std::size_t kChunkChars = 220;  // 110 bytes as hexadecimal pairs
constexpr int kChunkBytes = 110;

// Sends "$body*CS\r\n" one character per write: the instrument's firmware
// takes the sentence at that pace. Stops at the first failing write.
SentenceResult SendSentence(SerialPort& port, const std::string& body) {
  const std::string sentence = "$" + body + "*" + NMEAChecksum(body) + kSentenceEnd;
  for (const char& c : sentence) {
    port.WriteText(std::string_view(&c, 1));
    if (int error = port.LastErrorCode(); error != 0) return SentenceResult::PortError(error);
  }
  return SentenceResult::Replied();
}

// One reply line, its CR LF removed; kReplied only when its checksum holds. Lines
// of other devices on the line are passed over: the reply must still come
// within `timeout_ms` of the call (the request has just gone out), however
// many of them arrive, or a GPS stream would stand in for a mute instrument.
// The wait goes in slices (common/sliced_wait.h); with `abort_watch` it looks
// for Abort before the first and between two. A line cut by a slice's end
// stays in the port's buffer for the next one.
SentenceResult ReceiveReply(SerialPort& port, int timeout_ms, RunControl* abort_watch,
                            std::string& reply) {
  auto aborted = [abort_watch] { return abort_watch != nullptr && abort_watch->LookForAbort(); };
  std::optional<SentenceResult> result;  // set once a line came or a read failed
  auto read = [&](int slice_ms) {
    reply = port.ReadUntil(kSentenceEnd, slice_ms);
    const int error = port.LastErrorCode();
    if (error == kPortTimeout) return false;
    if (error != 0) {
      result = SentenceResult::PortError(error);
    } else if (!IsForeignLine(reply)) {
      result = NMEAValid(reply) ? SentenceResult::Replied() : SentenceResult::BadReply();
    }
    return result.has_value();
  };
  const WaitEnd end = aborted() ? WaitEnd::kStopped
                                : WaitInSlices(timeout_ms, read, [&](int) { return !aborted(); });
  if (result) return *result;
  reply.clear();
  if (end == WaitEnd::kTimeUp) return SentenceResult::PortError(kPortTimeout);
  // The sentence may still be on its way out: it goes out whole before the
  // run closes the port, which drops what the port still holds.
  port.FlushPort();
  return SentenceResult::Aborted();
}

SentenceResult Exchange(SerialPort& port, const std::string& body, int timeout_ms,
                        RunControl* abort_watch, std::string& reply) {
  // An abort that came before the sentence: nothing goes out.
  if (abort_watch != nullptr && abort_watch->Aborted()) return SentenceResult::Aborted();
  if (SentenceResult r = SendSentence(port, body); !r.Ok()) return r;
  return ReceiveReply(port, timeout_ms, abort_watch, reply);
}

// Half the characters, halves rounded to the even number (5 -> 2, 7 -> 4).
int ByteCount(std::size_t chars) {
  if (chars >= kChunkChars) return kChunkBytes;
  int whole = static_cast<int>(chars / 2);
  bool half = chars % 2 != 0;
  return half && whole % 2 != 0 ? whole + 1 : whole;
}

}  // namespace

SentenceResult IdentifyInstrument(SerialPort& port, InstrumentIdentity& identity, int timeout_ms,
                                  RunControl* abort_watch) {
  identity = {};
  std::string reply;
  if (SentenceResult r = Exchange(port, kIdentifySentence, timeout_ms, abort_watch, reply);
      !r.Ok()) {
    return r;
  }
  NMEADataArray fields = NMEASplit(reply);
  if (fields.size() < 2 || fields[1].empty()) return SentenceResult::BadReply();
  fields.resize(5);
  // Characters 9 to 21 of field 1, always 13 characters.
  identity.identity = fields[1].size() > 8 ? fields[1].substr(8, 13) : std::string();
  identity.identity.resize(13, ' ');
  identity.version = fields[2];
  identity.third = fields[3];
  identity.fourth = fields[4];
  return SentenceResult::Replied();
}

SentenceResult WriteInstrumentMemory(SerialPort& port, const MemoryWrite& write, int timeout_ms,
                                     RunControl* abort_watch) {
  const std::string prefix = std::string(kWriteMemorySentence) + "," +
                             std::to_string(write.selector) + "," + std::to_string(write.block) +
                             ",";
  // Wider than the offset field so a long text cannot overflow it.
  std::int64_t offset = write.start_offset;
  const std::string& data = write.data;
  std::string reply;
  for (std::size_t pos = 0; pos < data.size(); pos += kChunkChars, offset += kChunkBytes) {
    std::string_view chunk = std::string_view(data).substr(pos, kChunkChars);
    std::string body =
        prefix + std::to_string(offset) + "," + std::to_string(ByteCount(chunk.size())) + ",";
    body += chunk;
    if (SentenceResult r = Exchange(port, body, timeout_ms, abort_watch, reply); !r.Ok()) {
      return r;
    }
  }
  return SentenceResult::Replied();
}

SentenceResult ResetInstrument(SerialPort& port, int timeout_ms, RunControl* abort_watch) {
  std::string reply;
  return Exchange(port, kResetSentence, timeout_ms, abort_watch, reply);
}

}  // namespace lumo
