#include "bootloader/medpic.h"

#include <algorithm>
#include <array>

#include "bootloader/medpic_frames.h"

namespace lumo {
namespace {

constexpr int kHeaderBytes = kMemoryHeaderBytes;
using Outcome = BootloaderResult::Outcome;

// An exchange's result as the command's: its stored count, or its failure.
BootloaderResult FromExchange(const FrameResult& result) {
  return result.Ok() ? BootloaderResult::Value(result.bytes) : BootloaderResult::Failed(result);
}

// The first bytes of a memory command: command, unit count, address low to
// high.
void PutHeader(std::uint8_t command, int count, std::int32_t device_address, std::uint8_t* buffer) {
  buffer[0] = command;
  buffer[1] = static_cast<std::uint8_t>(count);
  buffer[2] = static_cast<std::uint8_t>(device_address);
  buffer[3] = static_cast<std::uint8_t>(device_address >> 8);
  buffer[4] = static_cast<std::uint8_t>(device_address >> 16);
}

// A memory request's header; false, nothing written, without a chunk size.
bool PutHeader(const MemoryRequest& request, std::uint8_t* buffer) {
  if (request.chunk_bytes <= 0) return false;
  PutHeader(request.command, request.data_length / request.chunk_bytes, request.device_address,
            buffer);
  return true;
}

// A port that sends back its input returns the request as a well-formed
// frame. The identification replies carry data after the request's bytes
// (the version's minor and major, the identity), so a reply of exactly the
// request (`stored` counts its checksum too) is that echo, never the bootloader.
bool IsEchoOf(const std::uint8_t* request, int length, const std::uint8_t* reply,
              const BootloaderResult& stored) {
  return stored.Ok() && stored.value == length + 1 && std::equal(request, request + length, reply);
}

// A block's device address: its byte address, masked, over BytesPerAddress.
std::int32_t DeviceAddress(const ImageBlock& block) {
  return static_cast<std::int32_t>((block.address & AddressMask) / BytesPerAddress);
}

// A request for one whole block at `device_address`.
MemoryRequest BlockRequest(std::uint8_t command, int chunk_bytes, std::int32_t device_address) {
  MemoryRequest request;
  request.command = command;
  request.data_length = ProgramRowBytes;
  request.device_address = device_address;
  request.chunk_bytes = chunk_bytes;
  request.retries = kMemoryRetries;
  return request;
}

constexpr int kBlockAddresses = ProgramRowBytes / BytesPerAddress;

// The request each of `blocks` was written with, by its index: what the
// programming sends and what the comparison reads back.
auto WrittenBlock(std::span<const ImageBlock> blocks) {
  return [blocks](std::int64_t b) {
    return BlockRequest(kCmdWriteProgram, ProgramRowBytes,
                        DeviceAddress(blocks[static_cast<std::size_t>(b)]));
  };
}

// The one loop of the block commands, over `total` blocks: before each a
// look for Abort, then `step(b, request_of(b))`. A step that comes to kOk or
// kMismatch has done its block, which is reported; a mismatch lets the loop
// go on and end with kVerifyFailed. Any other result ends the loop with it,
// the step having reported why.
template <typename RequestOf, typename Step>
BootloaderResult EachBlock(RunControl& control, std::int64_t total, const BlockReporter& report,
                           RequestOf request_of, Step step) {
  bool all_good = true;
  for (std::int64_t b = 0; b < total; ++b) {
    if (control.LookForAbort()) return BootloaderResult::Of(Outcome::kAborted);
    const MemoryRequest request = request_of(b);
    const BootloaderResult r = step(b, request);
    if (r.Is(Outcome::kMismatch)) {
      all_good = false;
    } else if (!r.Ok()) {
      return r;
    }
    report(BlockReport::Done(request.device_address, b + 1, total));
  }
  return all_good ? BootloaderResult::Value(0) : BootloaderResult::Of(Outcome::kVerifyFailed);
}

}  // namespace

Bootloader::Bootloader(SerialPort& port, RunControl& control, int frame_byte_timeout_ms)
    : port_(port), control_(control), frame_byte_timeout_ms_(frame_byte_timeout_ms) {}

FrameResult Bootloader::Exchange(std::span<std::uint8_t> frame, int request_length, int retries) {
  const FrameResult r =
      Transact(port_, frame, request_length, {retries, frame_byte_timeout_ms_, &control_});
  if (r.outcome == FrameResult::Outcome::kAborted) return r;  // the port's code is a cut wait's
  const int error = port_.LastErrorCode();
  return error != 0 ? FrameResult::PortError(error) : r;
}

BootloaderResult Bootloader::ExchangeRead(const MemoryRequest& request, MemoryFrame& frame) {
  frame = {};
  if (!PutHeader(request, frame.data())) return BootloaderResult::Of(Outcome::kRefused);
  return FromExchange(Exchange(frame, kHeaderBytes, request.retries));
}

BootloaderResult Bootloader::ReadMemory(const MemoryRequest& request, std::uint8_t* out,
                                        int out_size) {
  MemoryFrame frame;
  BootloaderResult r = ExchangeRead(request, frame);
  if (!r.Ok()) return r;
  int available = r.value > kHeaderBytes + 1 ? r.value - kHeaderBytes - 1 : 0;
  int copied = std::min(available, std::max(out_size, 0));
  std::copy_n(frame.data() + kHeaderBytes, copied, out);
  return BootloaderResult::Value(copied);
}

BootloaderResult Bootloader::EraseBlocks(const EraseRequest& request) {
  MemoryFrame frame{};
  PutHeader(kCmdErase, request.page_count, request.device_address, frame.data());
  const FrameResult r = Exchange(frame, kHeaderBytes, request.retries);
  return r.Ok() ? BootloaderResult::Value(frame[1]) : BootloaderResult::Failed(r);
}

BootloaderResult Bootloader::WriteMemory(const MemoryRequest& request, const std::uint8_t* data) {
  if (request.data_length < 0 || request.data_length > ProgramRowBytes) {
    return BootloaderResult::Of(Outcome::kRefused);
  }
  MemoryFrame frame{};
  if (!PutHeader(request, frame.data())) return BootloaderResult::Of(Outcome::kRefused);
  std::copy_n(data, request.data_length, frame.data() + kHeaderBytes);
  const FrameResult r = Exchange(frame, kHeaderBytes + request.data_length, request.retries);
  return r.Ok() ? BootloaderResult::Value(request.data_length) : BootloaderResult::Failed(r);
}

BootloaderResult Bootloader::VerifyMemory(const MemoryRequest& request, const std::uint8_t* data) {
  if (request.command != kCmdWriteProgram) return BootloaderResult::Of(Outcome::kRefused);
  MemoryRequest read_back = request;
  read_back.command = kCmdReadProgram;
  read_back.chunk_bytes = ReadChunkBytes;
  std::array<std::uint8_t, kMemoryFrameBuffer> back{};
  const BootloaderResult r = ReadMemory(read_back, back.data(), kMemoryFrameBuffer);
  if (!r.Ok()) return r;

  // Fewer bytes back than were written leaves part of the block unchecked:
  // that is no proof the block was written, so it counts as a mismatch.
  bool mismatch = r.value < request.data_length;
  const int compared = std::min<int>(r.value, std::max(request.data_length, 0));
  // One chunk of ReadChunkBytes covers these device addresses.
  constexpr int kAddressStep = ReadChunkBytes / BytesPerAddress;
  std::int32_t address = request.device_address;
  for (int k = 0; k < compared; k += ReadChunkBytes, address += kAddressStep) {
    const int width = std::min(ReadChunkBytes, compared - k);
    const bool exempt = std::find(std::begin(VerifySkipAddresses), std::end(VerifySkipAddresses),
                                  address) != std::end(VerifySkipAddresses);
    if (!exempt && !std::equal(data + k, data + k + width, back.data() + k)) mismatch = true;
  }
  return mismatch ? BootloaderResult::Of(Outcome::kMismatch) : r;
}

BootloaderResult Bootloader::ReadBootVersion(std::optional<BootVersion>& version) {
  constexpr std::uint8_t kRequest[] = {kCmdReadVersion, kVersionBytes};
  std::array<std::uint8_t, 11> frame{kRequest[0], kRequest[1]};
  const BootloaderResult r = FromExchange(Exchange(frame, 2, kVersionRetries));
  version.reset();
  if (IsEchoOf(kRequest, 2, frame.data(), r)) return BootloaderResult::Of(Outcome::kEchoedRequest);
  if (r.Ok() && r.value > 0) version = BootVersion{frame[3], frame[2]};
  return r;
}

BootloaderResult Bootloader::ReadDeviceId() {
  MemoryRequest request;
  request.command = kCmdReadProgram;
  request.data_length = 4;
  request.device_address = kDeviceIdentityAddress;
  request.chunk_bytes = 4;
  request.retries = kMemoryRetries;
  std::array<std::uint8_t, kHeaderBytes> sent{};
  PutHeader(request, sent.data());
  MemoryFrame frame;
  const BootloaderResult r = ExchangeRead(request, frame);
  if (IsEchoOf(sent.data(), kHeaderBytes, frame.data(), r)) {
    return BootloaderResult::Of(Outcome::kEchoedRequest);
  }
  if (!r.Ok()) return r;
  // The first two data bytes, low byte first; a byte the reply lacks reads 0.
  const int data = r.value - kHeaderBytes - 1;
  if (data <= 0) return BootloaderResult::Value(0);
  return BootloaderResult::Value((data > 1 ? frame[kHeaderBytes + 1] * 256 : 0) +
                                 frame[kHeaderBytes]);
}

BootloaderResult Bootloader::EraseRange(std::int32_t first, std::int32_t last) {
  constexpr int kAddressesPerPage = ErasePageBytes / BytesPerAddress;
  auto span = static_cast<std::int64_t>(last) - first + 1;
  int page_count = static_cast<int>(span * BytesPerAddress / ErasePageBytes) & 0xFF;
  std::int64_t step = static_cast<std::int64_t>(page_count) * kAddressesPerPage;
  // A count of 0 (under one page, or a multiple of 256 pages) would never
  // advance through the range.
  if (span > 0 && step == 0) return BootloaderResult::Of(Outcome::kRefused);
  for (std::int64_t address = first; address < static_cast<std::int64_t>(last) + 1;
       address += step) {
    if (control_.LookForAbort()) return BootloaderResult::Of(Outcome::kAborted);
    const BootloaderResult r = EraseBlocks({.device_address = static_cast<std::int32_t>(address),
                                            .page_count = page_count,
                                            .retries = kEraseRetries});
    if (!r.Ok()) return r;
  }
  return BootloaderResult::Value(0);
}

BootloaderResult Bootloader::CheckBlock(const MemoryRequest& request, const std::uint8_t* data,
                                        const BlockReporter& report) {
  const BootloaderResult v = VerifyMemory(request, data);
  if (v.Is(Outcome::kMismatch)) {
    report(BlockReport::Failed(BlockReport::Kind::kDiffers, request.device_address, v));
  } else if (!v.Ok() && !v.Is(Outcome::kAborted)) {
    report(BlockReport::Failed(BlockReport::Kind::kReadBackFailed, request.device_address, v));
  }
  return v;
}

BootloaderResult Bootloader::ProgramBlocks(std::span<const ImageBlock> blocks,
                                           const BlockReporter& report) {
  return EachBlock(control_, static_cast<std::int64_t>(blocks.size()), report, WrittenBlock(blocks),
                   [&](std::int64_t b, const MemoryRequest& request) {
                     const std::uint8_t* data = blocks[b].bytes.data();
                     const BootloaderResult written = WriteMemory(request, data);
                     if (!written.Ok()) {
                       if (!written.Is(Outcome::kAborted)) {
                         report(BlockReport::Failed(BlockReport::Kind::kWriteFailed,
                                                    request.device_address, written));
                       }
                       return written;
                     }
                     return CheckBlock(request, data, report);
                   });
}

BootloaderResult Bootloader::ReadBlocks(std::int32_t first, std::int32_t last,
                                        std::vector<ImageBlock>& blocks,
                                        const BlockReporter& report) {
  if (first < 0 || last < first) return BootloaderResult::Of(Outcome::kRefused);
  const std::int64_t total =
      (static_cast<std::int64_t>(last) - first + kBlockAddresses) / kBlockAddresses;
  auto block_at = [first](std::int64_t b) {
    return BlockRequest(kCmdReadProgram, ReadChunkBytes,
                        first + static_cast<std::int32_t>(b) * kBlockAddresses);
  };
  ImageBlock block;
  return EachBlock(
      control_, total, report, block_at, [&](std::int64_t, const MemoryRequest& request) {
        const BootloaderResult r = ReadMemory(request, block.bytes.data(), ProgramRowBytes);
        if (!r.Ok()) {
          if (!r.Is(Outcome::kAborted)) {
            report(BlockReport::Failed(BlockReport::Kind::kReadFailed, request.device_address, r));
          }
          return r;
        }
        if (r.value < ProgramRowBytes) {
          // Part of the block is unknown: a copy with a gap is no copy.
          const auto short_read = BootloaderResult::Of(Outcome::kShortRead);
          report(BlockReport::Failed(BlockReport::Kind::kShortRead, request.device_address,
                                     short_read, r.value));
          return short_read;
        }
        if (!IsBlankBlock(block.bytes)) {
          block.address = static_cast<std::uint32_t>(request.device_address) * BytesPerAddress;
          blocks.push_back(block);
        }
        return r;
      });
}

BootloaderResult Bootloader::CompareBlocks(std::span<const ImageBlock> blocks,
                                           const BlockReporter& report) {
  return EachBlock(control_, static_cast<std::int64_t>(blocks.size()), report, WrittenBlock(blocks),
                   [&](std::int64_t b, const MemoryRequest& request) {
                     return CheckBlock(request, blocks[b].bytes.data(), report);
                   });
}

BootloaderResult Bootloader::SendVerifyOk() {
  std::array<std::uint8_t, 256> frame{kCmdVerifyOk};
  return FromExchange(Exchange(frame, 1, kVerifyOkRetries));
}

}  // namespace lumo
