// The bootloader's commands on top of the frame layer (medpic_frames.h):
// identity and version, erase, block writes with a read-back comparison after
// every block, and the closing verify-OK; and, for a check or a copy of the
// instrument's memory, block reads and comparisons that never write.
//
// Results: the frame layer's counts and codes; the composite commands turn a
// non-zero LastErrorCode after an exchange into its negation, whatever the
// exchange returned. Nothing here writes to the operator: the block loops
// report each block's outcome, as it happens, to the caller's BlockReporter.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "bootloader/bootloader_protocol.h"
#include "bootloader/medpic_frames.h"
#include "common/result_code.h"
#include "common/run_control.h"
#include "common/timing.h"
#include "firmware/image.h"
#include "firmware/memory_map.h"
#include "serial/serial_port.h"

namespace lumo {

// A read or write of memory: the command, how many data bytes, where, in
// units of how many bytes (the request's count is data_length / chunk_bytes),
// and how many attempts a spoiled reply gets.
struct MemoryRequest {
  std::uint8_t command = 0;
  std::int32_t data_length = 0;
  std::int32_t device_address = 0;
  std::int32_t chunk_bytes = 0;
  std::int32_t retries = 0;
};

// An erase of page_count pages of ErasePageBytes from device_address on.
struct EraseRequest {
  std::int32_t device_address = 0;
  int page_count = 0;
  int retries = 0;
};

// Buffer size and last index of a memory command's exchange.
inline constexpr int kMemoryFrameBuffer = 262;

// Retry counts handed to Transact.
inline constexpr int kMemoryRetries = 2;
inline constexpr int kEraseRetries = 5;
inline constexpr int kVerifyOkRetries = 5;
inline constexpr int kVersionRetries = 1;

// What ProgramBlocks, ReadBlocks and CompareBlocks report as they go.
struct BlockReport {
  enum class Kind {
    kDone,            // a block is finished (compared, equal or not): `done` of `total`
    kDiffers,         // its read-back differs from the data (outside the exempt
                      // addresses); the loop goes on
    kWriteFailed,     // the write's exchange failed with `code`; the loop ends
    kReadBackFailed,  // the read-back's (or comparison's) exchange failed; the loop ends
    kReadFailed,      // a read's exchange failed; the loop ends
    kShortRead,       // a read brought `bytes` of the block's 256; the loop ends
  };
  Kind kind = Kind::kDone;
  std::int32_t address = 0;  // the block's device address
  ResultCode code = 0;
  int bytes = 0;
  // kDone: blocks, whole numbers, 0 < done <= total.
  std::int64_t done = 0;
  std::int64_t total = 0;

  static BlockReport Done(std::int32_t address, std::int64_t done, std::int64_t total) {
    BlockReport report;
    report.address = address;
    report.done = done;
    report.total = total;
    return report;
  }
  static BlockReport Failed(Kind kind, std::int32_t address, ResultCode code, int bytes = 0) {
    BlockReport report;
    report.kind = kind;
    report.address = address;
    report.code = code;
    report.bytes = bytes;
    return report;
  }
};
using BlockReporter = std::function<void(const BlockReport&)>;

class Bootloader {
 public:
  Bootloader(SerialPort& port, RunControl& control,
             int frame_byte_timeout_ms = Timing{}.frame_byte_timeout_ms);

  // From now on every wait for a reply runs the event pump while it waits
  // and ends with kAborted as soon as Abort is set, instead of only between
  // two exchanges. The search uses it (it waits on ports that may never
  // answer), and so does every stage that shows Abort: a silent instrument
  // would otherwise hold the operator for the whole reply time and its
  // retries.
  void WatchAbortWhileWaiting() { wait_watch_ = &control_; }

  // Data bytes of the reply (between the 5-byte header and the checksum)
  // copied to `out`, at most `out_size`; returns how many were copied.
  ResultCode ReadMemory(const MemoryRequest& request, std::uint8_t* out, int out_size);
  // The reply's byte 1 (0..255) or a negative code.
  ResultCode EraseBlocks(const EraseRequest& request);
  // data_length (0..256) bytes of `data`; returns data_length. A longer or
  // negative data_length is refused with -kPortWrongParameter, nothing sent.
  ResultCode WriteMemory(const MemoryRequest& request, const std::uint8_t* data);
  // Reads back what `request` wrote: the count read, kVerifyMismatch, or a
  // negative code. A read-back shorter than the data written is a mismatch.
  ResultCode VerifyMemory(const MemoryRequest& request, const std::uint8_t* data);
  // "major.minor", e.g. "2.11"; empty unless the result is positive.
  // kEchoedRequest when the reply is the request itself.
  ResultCode ReadBootVersion(std::string& text);
  // The 16-bit identity (16654 for the instrument), 0 for a reply without
  // data, kEchoedRequest when the reply is the request itself, or a
  // negative code.
  ResultCode ReadDeviceId();
  // Erases device addresses first..last with one page count for the whole
  // range: 1, kAborted, or a negative code. A range under one page (a page
  // count of 0) is refused with -kPortWrongParameter, nothing sent.
  ResultCode EraseRange(std::int32_t first, std::int32_t last);
  // Writes each block and reads it back: 1, kAborted, kVerifyFailed (every
  // block still written), or a negative code.
  ResultCode ProgramBlocks(std::span<const ImageBlock> blocks, const BlockReporter& report);
  // Reads device addresses first..last block by block (ProgramRowBytes image
  // bytes, 128 device addresses each) and appends every block that is not
  // blank to `blocks`: 1, kAborted, kShortRead (a block came back
  // incomplete) or a negative code.
  ResultCode ReadBlocks(std::int32_t first, std::int32_t last, std::vector<ImageBlock>& blocks,
                        const BlockReporter& report);
  // Reads back every block and compares it as ProgramBlocks' read-back does,
  // without writing: 1, kAborted, kVerifyFailed (every block still compared),
  // or a negative code. `compared` counts the blocks read and compared.
  ResultCode CompareBlocks(std::span<const ImageBlock> blocks, int& compared,
                           const BlockReporter& report);
  ResultCode SendVerifyOk();

 private:
  using MemoryFrame = std::array<std::uint8_t, kMemoryFrameBuffer>;
  // Sends a read request's header; the reply is left in `frame`. The
  // exchange's result, not folded.
  ResultCode ExchangeRead(const MemoryRequest& request, MemoryFrame& frame);
  ResultCode Folded(ResultCode result) const;
  // How every exchange of this bootloader waits, with `retries` attempts.
  ReplyWait Wait(int retries) const { return {retries, frame_byte_timeout_ms_, wait_watch_}; }

  SerialPort& port_;
  RunControl& control_;
  int frame_byte_timeout_ms_;
  RunControl* wait_watch_ = nullptr;
};

}  // namespace lumo
