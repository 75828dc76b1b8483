// The running instrument's three sentences: identify, write memory (in
// 110-byte chunks) and reset. Each sends one sentence and waits for one reply.
#pragma once

#include <cstdint>
#include <string>

#include "common/result_code.h"
#include "common/timing.h"
#include "serial/serial_port.h"

namespace lumo {

struct InstrumentIdentity {
  std::string identity;  // characters 9-21 of field 1, padded to 13
  std::string version;   // field 2, e.g. "3.2-15"
  std::string third;
  std::string fourth;
};

// 0, the negated LastErrorCode, or kNmeaChecksumError.
ResultCode IdentifyInstrument(SerialPort& port, InstrumentIdentity& identity,
                              int timeout_ms = Timing{}.sentence_timeout_ms);
// What a memory write carries: the memory selector, the block, the byte
// offset of the first byte in the block, and the data as hex digits.
struct MemoryWrite {
  std::uint8_t selector = 0;
  std::uint8_t block = 0;
  std::int32_t start_offset = 0;
  std::string data;
};
ResultCode WriteInstrumentMemory(SerialPort& port, const MemoryWrite& write,
                                 int timeout_ms = Timing{}.sentence_timeout_ms);
ResultCode ResetInstrument(SerialPort& port, int timeout_ms = Timing{}.reset_timeout_ms);

}  // namespace lumo
