#include "bootloader/medpic.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "bootloader/medpic_frames.h"
#include "firmware/hex_writer.h"

namespace lumo {
namespace {

constexpr int kHeaderBytes = kMemoryHeaderBytes;

// The first bytes of a memory request: command, count, address low to high.
bool PutHeader(const MemoryRequest& request, std::uint8_t* buffer) {
  if (request.ChunkBytes <= 0) return false;
  buffer[0] = request.Command;
  buffer[1] = static_cast<std::uint8_t>(request.DataLength / request.ChunkBytes);
  buffer[2] = static_cast<std::uint8_t>(request.DeviceAddress);
  buffer[3] = static_cast<std::uint8_t>(request.DeviceAddress >> 8);
  buffer[4] = static_cast<std::uint8_t>(request.DeviceAddress >> 16);
  return true;
}

// A port that sends back its input returns the request as a well-formed
// frame. The identification replies carry data after the request's bytes
// (the version's minor and major, the identity), so a reply of exactly the
// request (`stored` counts its checksum too) is that echo, never the bootloader.
bool IsEchoOf(const std::uint8_t* request, int length, const std::uint8_t* reply,
              ResultCode stored) {
  return stored == length + 1 && std::equal(request, request + length, reply);
}

// A Row line's device address: its byte address, masked, over the scale.
std::int32_t DeviceAddress(const Row& row, int address_scale) {
  return static_cast<std::int32_t>((row.address & AddressMask) /
                                   static_cast<std::uint32_t>(address_scale));
}

// The byte an erased, never written position holds in an Image block.
std::uint8_t BlankFill(int offset) { return offset % 4 == 3 ? 0x00 : 0xFF; }

constexpr int kBlockAddresses = ProgramRowBytes / BytesPerAddress;
constexpr int kRowsPerBlock = ProgramRowBytes / kRowBytes;

// The block of Row lines first..first + 15 into `block`; its device address.
std::int32_t GatherBlock(const RowLines& rows, std::size_t first,
                         std::array<std::uint8_t, ProgramRowBytes>& block) {
  std::int32_t address = 0;
  for (int m = 0; m < kRowsPerBlock; ++m) {
    const std::size_t index = first + static_cast<std::size_t>(m);
    if (index >= rows.size()) {
      // A last block with missing lines is compared with its gap blank, as
      // ProgramRows writes it.
      for (int j = m * kRowBytes; j < ProgramRowBytes; ++j) {
        block[static_cast<std::size_t>(j)] = BlankFill(j);
      }
      break;
    }
    const Row row = RowAt(rows, index);
    if (m == 0) address = DeviceAddress(row, BytesPerAddress);
    std::copy(row.bytes.begin(), row.bytes.end(),
              block.begin() + static_cast<std::ptrdiff_t>(m * kRowBytes));
  }
  return address;
}

}  // namespace

Bootloader::Bootloader(SerialPort& port, RunControl& control, int frame_byte_timeout_ms)
    : port_(port), control_(control), frame_byte_timeout_ms_(frame_byte_timeout_ms) {}

ResultCode Bootloader::Folded(ResultCode result) const {
  if (result == kAborted) return result;  // the port's code is a cut wait's
  int error = port_.LastErrorCode();
  return error != 0 ? -error : result;
}

ResultCode Bootloader::ExchangeRead(const MemoryRequest& request, MemoryFrame& frame) {
  frame = {};
  if (!PutHeader(request, frame.data())) return -kPortWrongParameter;
  return Transact(port_, frame.data(), kHeaderBytes, kMemoryFrameBuffer - 1, request.Retries,
                  frame_byte_timeout_ms_, wait_watch_);
}

ResultCode Bootloader::ReadMemory(const MemoryRequest& request, std::uint8_t* out, int out_size) {
  MemoryFrame frame;
  ResultCode r = ExchangeRead(request, frame);
  if (r < 0) return r;
  int available = r > kHeaderBytes + 1 ? r - kHeaderBytes - 1 : 0;
  int copied = std::min(available, std::max(out_size, 0));
  std::copy_n(frame.data() + kHeaderBytes, copied, out);
  return copied;
}

ResultCode Bootloader::EraseBlocks(std::int32_t address, int page_count, int retries) {
  std::array<std::uint8_t, kMemoryFrameBuffer> frame{};
  frame[0] = kCmdErase;
  frame[1] = static_cast<std::uint8_t>(page_count);
  frame[2] = static_cast<std::uint8_t>(address);
  frame[3] = static_cast<std::uint8_t>(address >> 8);
  frame[4] = static_cast<std::uint8_t>(address >> 16);
  ResultCode r = Transact(port_, frame.data(), kHeaderBytes, kMemoryFrameBuffer - 1, retries,
                          frame_byte_timeout_ms_, wait_watch_);
  return r < 0 ? r : frame[1];
}

ResultCode Bootloader::WriteMemory(const MemoryRequest& request, const std::uint8_t* data) {
  if (request.DataLength < 0 || request.DataLength > ProgramRowBytes) return -kPortWrongParameter;
  std::array<std::uint8_t, kMemoryFrameBuffer> frame{};
  if (!PutHeader(request, frame.data())) return -kPortWrongParameter;
  std::copy_n(data, request.DataLength, frame.data() + kHeaderBytes);
  ResultCode r =
      Transact(port_, frame.data(), kHeaderBytes + request.DataLength, kMemoryFrameBuffer - 1,
               request.Retries, frame_byte_timeout_ms_, wait_watch_);
  return r < 0 ? r : request.DataLength;
}

ResultCode Bootloader::VerifyMemory(const MemoryRequest& request, const std::uint8_t* data) {
  MemoryRequest read_back = request;
  read_back.Command = static_cast<std::uint8_t>(request.Command - 1);
  if (read_back.Command == kCmdReadProgram) read_back.ChunkBytes = ReadChunkBytes;
  std::array<std::uint8_t, kMemoryFrameBuffer> back{};
  ResultCode r = Folded(ReadMemory(read_back, back.data(), kMemoryFrameBuffer));
  if (r < 0) return r;

  // Fewer bytes back than were written leaves part of the block unchecked:
  // that is no proof the block was written, so it counts as a mismatch.
  bool mismatch = r < request.DataLength;
  int compared = std::min<int>(r, std::max(request.DataLength, 0));
  std::int32_t address = request.DeviceAddress;
  // Each step covers one program-memory chunk's device addresses, whatever
  // the command compares.
  constexpr int kAddressStep = ReadChunkBytes / BytesPerAddress;
  for (int k = 0; k < compared; address += kAddressStep) {
    if (read_back.Command == kCmdReadProgram) {
      int width = std::min(ReadChunkBytes, compared - k);
      bool exempt = std::find(std::begin(VerifySkipAddresses), std::end(VerifySkipAddresses),
                              address) != std::end(VerifySkipAddresses);
      if (!exempt && !std::equal(data + k, data + k + width, back.data() + k)) mismatch = true;
      k += ReadChunkBytes;
    } else if (read_back.Command == kCmdReadData) {
      int width = std::min(2, compared - k);
      if (!std::equal(data + k, data + k + width, back.data() + k)) mismatch = true;
      k += 2;
    } else {
      k += 1;
    }
  }
  return mismatch ? kVerifyMismatch : r;
}

ResultCode Bootloader::ReadBootVersion(std::string& text) {
  constexpr std::uint8_t kRequest[] = {kCmdReadVersion, kVersionBytes};
  std::array<std::uint8_t, 11> frame{kRequest[0], kRequest[1]};
  ResultCode r = Folded(Transact(port_, frame.data(), 2, static_cast<int>(frame.size()) - 1,
                                 kVersionRetries, frame_byte_timeout_ms_, wait_watch_));
  text.clear();
  if (IsEchoOf(kRequest, 2, frame.data(), r)) return kEchoedRequest;
  if (r > 0) text = std::to_string(frame[3]) + "." + std::to_string(frame[2]);
  return r;
}

ResultCode Bootloader::ReadDeviceId() {
  MemoryRequest request;
  request.Command = kCmdReadProgram;
  request.DataLength = 4;
  request.DeviceAddress = kDeviceIdentityAddress;
  request.ChunkBytes = 4;
  request.AddressScale = BytesPerAddress;
  request.Retries = kMemoryRetries;
  std::array<std::uint8_t, kHeaderBytes> sent{};
  PutHeader(request, sent.data());
  MemoryFrame frame;
  ResultCode r = Folded(ExchangeRead(request, frame));
  if (IsEchoOf(sent.data(), kHeaderBytes, frame.data(), r)) return kEchoedRequest;
  if (r < 0) return r;
  // The first two data bytes, low byte first; a byte the reply lacks reads 0.
  const int data = r - kHeaderBytes - 1;
  if (data <= 0) return 0;
  return (data > 1 ? frame[kHeaderBytes + 1] * 256 : 0) + frame[kHeaderBytes];
}

ResultCode Bootloader::EraseRange(std::int32_t first, std::int32_t last) {
  constexpr int kAddressesPerPage = ErasePageBytes / BytesPerAddress;
  auto span = static_cast<std::int64_t>(last) - first + 1;
  int page_count = static_cast<int>(span * BytesPerAddress / ErasePageBytes) & 0xFF;
  std::int64_t step = static_cast<std::int64_t>(page_count) * kAddressesPerPage;
  // A count of 0 (under one page, or a multiple of 256 pages) would never
  // advance through the range.
  if (span > 0 && step == 0) return -kPortWrongParameter;
  for (std::int64_t address = first; address < static_cast<std::int64_t>(last) + 1;
       address += step) {
    control_.PumpEvents();
    if (control_.Aborted()) return kAborted;
    ResultCode r =
        Folded(EraseBlocks(static_cast<std::int32_t>(address), page_count, kEraseRetries));
    if (r < 0) return r;
  }
  return kDone;
}

ResultCode Bootloader::ProgramRows(int chunk_bytes, int address_scale, std::uint8_t command,
                                   const RowLines& rows, const BlockReporter& report) {
  // The block buffer must fill to a whole request before it would overflow.
  bool whole_blocks = command == kCmdWriteProgram;
  if (address_scale < 1 || address_scale > 3 || chunk_bytes < 1 || chunk_bytes > ProgramRowBytes ||
      (whole_blocks && std::lcm(kRowBytes, chunk_bytes) > ProgramRowBytes)) {
    return -kPortWrongParameter;
  }
  const std::size_t n = rows.size();
  if (n == 0) return kDone;

  std::array<std::uint8_t, ProgramRowBytes> block{};
  int fill = 0;
  ResultCode result = kDone;
  bool all_good = true;
  MemoryRequest request;

  for (std::size_t i = 0; i < n; ++i) {
    control_.PumpEvents();
    if (control_.Aborted()) return kAborted;

    const Row row = RowAt(rows, i);
    request.Command = command;
    request.AddressScale = static_cast<std::uint8_t>(address_scale);
    request.ChunkBytes = chunk_bytes;
    request.Retries = kMemoryRetries;
    if (fill == 0) {
      request.DataLength = chunk_bytes;
      request.DeviceAddress = DeviceAddress(row, address_scale);
    }
    std::copy(row.bytes.begin(), row.bytes.end(),
              block.begin() + static_cast<std::ptrdiff_t>(fill));
    fill += kRowBytes;
    if (whole_blocks && fill % request.DataLength != 0) {
      if (i + 1 < n) continue;
      // A last block with missing lines is still written, its gap blank, so
      // no line is silently left out.
      while (fill % request.DataLength != 0) {
        block[static_cast<std::size_t>(fill)] = BlankFill(fill);
        ++fill;
      }
    }

    ResultCode r = Folded(WriteMemory(request, block.data()));
    if (r == kAborted) return kAborted;
    if (r < 0) {
      report(BlockReport::Failed(BlockReport::Kind::kWriteFailed, request.DeviceAddress, r));
      return r;
    }
    ResultCode v = Folded(VerifyMemory(request, block.data()));
    if (v == kAborted) return kAborted;
    if (v == kVerifyMismatch) {
      report(BlockReport::Failed(BlockReport::Kind::kDiffers, request.DeviceAddress, v));
      result = kVerifyFailed;
      all_good = false;
    } else if (v < 0) {
      report(BlockReport::Failed(BlockReport::Kind::kReadBackFailed, request.DeviceAddress, v));
      return v;
    } else {
      result = kDone;
    }
    fill = 0;
    report(BlockReport::Done(request.DeviceAddress, static_cast<std::int64_t>(i + 1),
                             static_cast<std::int64_t>(n)));
  }
  return all_good ? result : kVerifyFailed;
}

ResultCode Bootloader::ReadRows(std::int32_t first, std::int32_t last, RowLines& rows,
                                const BlockReporter& report) {
  if (first < 0 || last < first) return -kPortWrongParameter;
  const std::size_t blocks =
      (static_cast<std::size_t>(last - first) + kBlockAddresses) / kBlockAddresses;
  std::array<std::uint8_t, kMemoryFrameBuffer> data{};
  MemoryRequest request;
  request.Command = kCmdReadProgram;
  request.DataLength = ProgramRowBytes;
  request.ChunkBytes = ReadChunkBytes;
  request.AddressScale = BytesPerAddress;
  request.Retries = kMemoryRetries;
  for (std::size_t b = 0; b < blocks; ++b) {
    control_.PumpEvents();
    if (control_.Aborted()) return kAborted;
    request.DeviceAddress = first + static_cast<std::int32_t>(b) * kBlockAddresses;
    ResultCode r = Folded(ReadMemory(request, data.data(), ProgramRowBytes));
    if (r == kAborted) return kAborted;
    if (r < 0) {
      report(BlockReport::Failed(BlockReport::Kind::kReadFailed, request.DeviceAddress, r));
      return r;
    }
    if (r < ProgramRowBytes) {
      // Part of the block is unknown: a copy with a gap is no copy.
      report(
          BlockReport::Failed(BlockReport::Kind::kShortRead, request.DeviceAddress, kShortRead, r));
      return kShortRead;
    }
    const ImageBlock block(data.data(), ProgramRowBytes);
    if (!IsBlankBlock(block)) {
      AppendBlockRows(static_cast<std::uint32_t>(request.DeviceAddress) * BytesPerAddress, block,
                      rows);
    }
    report(BlockReport::Done(request.DeviceAddress, static_cast<std::int64_t>(b + 1),
                             static_cast<std::int64_t>(blocks)));
  }
  return kDone;
}

ResultCode Bootloader::CompareRows(const RowLines& rows, int& compared,
                                   const BlockReporter& report) {
  compared = 0;
  const std::size_t blocks = (rows.size() + kRowsPerBlock - 1) / kRowsPerBlock;
  std::array<std::uint8_t, ProgramRowBytes> block{};
  MemoryRequest request;
  request.Command = kCmdWriteProgram;  // what VerifyMemory reads back
  request.DataLength = ProgramRowBytes;
  request.ChunkBytes = ProgramRowBytes;
  request.AddressScale = BytesPerAddress;
  request.Retries = kMemoryRetries;
  bool all_good = true;
  for (std::size_t b = 0; b < blocks; ++b) {
    control_.PumpEvents();
    if (control_.Aborted()) return kAborted;
    request.DeviceAddress = GatherBlock(rows, b * kRowsPerBlock, block);
    ResultCode v = Folded(VerifyMemory(request, block.data()));
    if (v == kAborted) return kAborted;
    if (v == kVerifyMismatch) {
      report(BlockReport::Failed(BlockReport::Kind::kDiffers, request.DeviceAddress, v));
      all_good = false;
    } else if (v < 0) {
      report(BlockReport::Failed(BlockReport::Kind::kReadBackFailed, request.DeviceAddress, v));
      return v;
    }
    ++compared;
    report(BlockReport::Done(request.DeviceAddress, static_cast<std::int64_t>(b + 1),
                             static_cast<std::int64_t>(blocks)));
  }
  return all_good ? kDone : kVerifyFailed;
}

ResultCode Bootloader::SendVerifyOk() {
  std::array<std::uint8_t, 256> frame{kCmdVerifyOk};
  return Transact(port_, frame.data(), 1, static_cast<int>(frame.size()) - 1, kVerifyOkRetries,
                  frame_byte_timeout_ms_, wait_watch_);
}

}  // namespace lumo
