// The running instrument's three sentences: identify, write memory (in
// 110-byte chunks) and reset. Each sends one sentence and waits for one reply.
// With an `abort_watch`, the reply's wait looks for Abort between its slices
// (common/sliced_wait.h) and ends with kAborted once Abort is set; a
// sentence is always sent whole, and after an abort no further one goes out.
#pragma once

#include <cstdint>
#include <string>

#include "common/run_control.h"
#include "instrument/instrument_protocol.h"
#include "serial/result_code.h"  // the port's error codes
#include "serial/serial_port.h"

namespace lumo {

// How a sentence exchange went.
struct SentenceResult {
  enum class Outcome {
    kReplied,    // the instrument answered with a valid sentence
    kPortError,  // the port failed with `port_error`, its LastErrorCode
                 // (kPortTimeout: no reply in time)
    kBadReply,   // the reply failed its checksum (or an identify reply had
                 // an empty field 1)
    kAborted,    // Abort was set while the reply was awaited; the sentence
                 // itself had gone out whole
  };
  Outcome outcome = Outcome::kReplied;
  int port_error = 0;

  static constexpr SentenceResult Replied() { return {}; }
  static constexpr SentenceResult PortError(int error) { return {Outcome::kPortError, error}; }
  static constexpr SentenceResult BadReply() { return {Outcome::kBadReply, 0}; }
  static constexpr SentenceResult Aborted() { return {Outcome::kAborted, 0}; }

  bool Ok() const { return outcome == Outcome::kReplied; }
  friend bool operator==(const SentenceResult&, const SentenceResult&) = default;
};

struct InstrumentIdentity {
  std::string identity;  // characters 9-21 of field 1, padded to 13
  std::string version;   // field 2, e.g. "3.2-15"
  std::string third;
  std::string fourth;
};

// `identity` is filled only when the instrument replied.
SentenceResult IdentifyInstrument(SerialPort& port, InstrumentIdentity& identity,
                                  int timeout_ms = kSentenceTimeoutMs,
                                  RunControl* abort_watch = nullptr);
// What a memory write carries: the memory selector, the block, the byte
// offset of the first byte in the block, and the data as hex digits.
struct MemoryWrite {
  std::uint8_t selector = 0;
  std::uint8_t block = 0;
  std::int32_t start_offset = 0;
  std::string data;
};
// One sentence per chunk; stops at the first chunk that fails.
SentenceResult WriteInstrumentMemory(SerialPort& port, const MemoryWrite& write,
                                     int timeout_ms = kSentenceTimeoutMs,
                                     RunControl* abort_watch = nullptr);
SentenceResult ResetInstrument(SerialPort& port, int timeout_ms = kResetTimeoutMs,
                               RunControl* abort_watch = nullptr);

}  // namespace lumo
