// The bootloader's commands on top of the frame layer (medpic_frames.h):
// identity and version, erase, block writes with a read-back comparison after
// every block, and the closing verify-OK; and, for a check or a copy of the
// instrument's memory, block reads and comparisons that never write.
//
// Results: a BootloaderResult per command; a non-zero LastErrorCode after an
// exchange makes it the port's failure, whatever the exchange returned (a
// reply cut off right after an escape byte ends as the port's time-out).
// Nothing here writes to the operator: the block loops report each block's
// outcome, as it happens, to the caller's BlockReporter.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bootloader/bootloader_protocol.h"
#include "bootloader/medpic_frames.h"
#include "common/run_control.h"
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

// How a bootloader command went: its value, or why it has none.
struct BootloaderResult {
  enum class Outcome {
    kOk,             // `value`: what the command returns (each command says)
    kFrameFailed,    // the exchange failed as `frame` tells (the port's error,
                     // or a reply spoiled on every attempt)
    kRefused,        // a request the command cannot carry; nothing was sent
    kMismatch,       // a read-back differs from the data written
    kVerifyFailed,   // some blocks' read-back differed; every block was still done
    kShortRead,      // a read brought less than a whole block
    kEchoedRequest,  // the reply was the request itself: the port sends back
                     // what it is sent (a loopback plug, an echoing adapter)
    kAborted,        // the operator aborted
  };
  Outcome outcome = Outcome::kOk;
  int value = 0;
  FrameResult frame;  // kFrameFailed only

  static constexpr BootloaderResult Value(int value) { return {Outcome::kOk, value, {}}; }
  static constexpr BootloaderResult Of(Outcome outcome) { return {outcome, 0, {}}; }
  // A failed exchange; an abort during its wait is the operator's.
  static constexpr BootloaderResult Failed(const FrameResult& frame) {
    if (frame.outcome == FrameResult::Outcome::kAborted) return Of(Outcome::kAborted);
    return {Outcome::kFrameFailed, 0, frame};
  }
  static constexpr BootloaderResult PortError(int error) {
    return Failed(FrameResult::PortError(error));
  }

  bool Ok() const { return outcome == Outcome::kOk; }
  bool Is(Outcome o) const { return outcome == o; }
  friend bool operator==(const BootloaderResult&, const BootloaderResult&) = default;
};

// The bootloader's version, as its reply carries it (minor byte first); the
// instrument's has minor kLumoBootMinor.
struct BootVersion {
  int major = 0;
  int minor = 0;
  friend bool operator==(const BootVersion&, const BootVersion&) = default;
};

// What ProgramBlocks, ReadBlocks and CompareBlocks report as they go.
struct BlockReport {
  enum class Kind {
    kDone,            // a block is finished (compared, equal or not): `done` of `total`
    kDiffers,         // its read-back differs from the data (outside the exempt
                      // addresses); the loop goes on
    kWriteFailed,     // the write's exchange failed with `result`; the loop ends
    kReadBackFailed,  // the read-back's (or comparison's) exchange failed; the loop ends
    kReadFailed,      // a read's exchange failed; the loop ends
    kShortRead,       // a read brought `bytes` of the block's 256; the loop ends
  };
  Kind kind = Kind::kDone;
  std::int32_t address = 0;  // the block's device address
  BootloaderResult result;   // what failed (kMismatch for kDiffers)
  int bytes = 0;             // kShortRead: the bytes the read brought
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
  static BlockReport Failed(Kind kind, std::int32_t address, const BootloaderResult& result,
                            int bytes = 0) {
    BlockReport report;
    report.kind = kind;
    report.address = address;
    report.result = result;
    report.bytes = bytes;
    return report;
  }
};
using BlockReporter = std::function<void(const BlockReport&)>;

class Bootloader {
 public:
  // `control` is looked at for Abort before every request of a loop and
  // during every wait for a reply, which then ends with kAborted: a port
  // that never answers, or a silent instrument, would otherwise hold the
  // operator for the whole reply time and its retries.
  Bootloader(SerialPort& port, RunControl& control,
             int frame_byte_timeout_ms = kFrameByteTimeoutMs);

  // Each command returns kOk with the value it names, or a failure: a failed
  // exchange (kFrameFailed), or the outcomes it names.

  // Data bytes of the reply (between the 5-byte header and the checksum)
  // copied to `out`, at most `out_size`; the value is how many were copied.
  BootloaderResult ReadMemory(const MemoryRequest& request, std::uint8_t* out, int out_size);
  // The value is the reply's byte 1 (0..255).
  BootloaderResult EraseBlocks(const EraseRequest& request);
  // data_length (0..256) bytes of `data`; the value is data_length. A longer
  // or negative data_length is kRefused.
  BootloaderResult WriteMemory(const MemoryRequest& request, const std::uint8_t* data);
  // Reads back what the program memory write `request` wrote: the value is
  // the count read, or kMismatch. A read-back shorter than the data written
  // is a mismatch. A request of another command is kRefused.
  BootloaderResult VerifyMemory(const MemoryRequest& request, const std::uint8_t* data);
  // The bootloader's version, when the reply carried bytes; the value is
  // the reply's stored count. kEchoedRequest when the reply is the request
  // itself.
  BootloaderResult ReadBootVersion(std::optional<BootVersion>& version);
  // The value is the 16-bit identity (16654 for the instrument), 0 for a
  // reply without data; kEchoedRequest when the reply is the request itself.
  BootloaderResult ReadDeviceId();
  // Erases device addresses first..last with one page count for the whole
  // range: kOk, kAborted, or a failed exchange. A range under one page (a
  // page count of 0) is kRefused.
  BootloaderResult EraseRange(std::int32_t first, std::int32_t last);
  // Writes each block and reads it back: kOk, kAborted, kVerifyFailed (every
  // block still written), or a failed exchange.
  BootloaderResult ProgramBlocks(std::span<const ImageBlock> blocks, const BlockReporter& report);
  // Reads device addresses first..last block by block (ProgramRowBytes image
  // bytes, 128 device addresses each) and appends every block that is not
  // blank to `blocks`: kOk, kAborted, kShortRead (a block came back
  // incomplete) or a failed exchange; an empty or negative range is kRefused.
  BootloaderResult ReadBlocks(std::int32_t first, std::int32_t last,
                              std::vector<ImageBlock>& blocks, const BlockReporter& report);
  // Reads back every block and compares it as ProgramBlocks' read-back does,
  // without writing: kOk (every block compared), kAborted, kVerifyFailed
  // (every block still compared), or a failed exchange.
  BootloaderResult CompareBlocks(std::span<const ImageBlock> blocks, const BlockReporter& report);
  // The value is the reply's stored count.
  BootloaderResult SendVerifyOk();

 private:
  using MemoryFrame = std::array<std::uint8_t, kMemoryFrameBuffer>;
  // Transact with this bootloader's reply time, its watch for Abort and
  // `retries` attempts; a non-zero LastErrorCode afterwards is the result.
  FrameResult Exchange(std::span<std::uint8_t> frame, int request_length, int retries);
  // Sends a read request's header; the reply is left in `frame`.
  BootloaderResult ExchangeRead(const MemoryRequest& request, MemoryFrame& frame);
  // Reads back the block `request` wrote and compares it with `data`; a
  // block that differs (kMismatch) or a read-back that failed is reported.
  BootloaderResult CheckBlock(const MemoryRequest& request, const std::uint8_t* data,
                              const BlockReporter& report);

  SerialPort& port_;
  RunControl& control_;
  int frame_byte_timeout_ms_;
};

}  // namespace lumo
