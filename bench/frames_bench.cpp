// The bootloader frames: encoding and decoding of the largest payload, one
// exchange's round trip through a real pseudo-terminal to the virtual
// instrument, and the programming of blocks with the instrument paced as a
// 115200 bit/s line (WireRatio: measured time over modelled wire time; 1.0
// means the tool adds nothing of its own).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bootloader/medpic.h"
#include "bootloader/medpic_frames.h"
#include "serial/system/system_serial_port.h"
#include "support/sim_on_pty.h"

namespace {

using lumo::kMaxEncodedFrame;
using lumo::kMaxFramePayload;

std::vector<std::uint8_t> Payload() {
  std::vector<std::uint8_t> payload(kMaxFramePayload);
  std::uint32_t x = 12345;
  for (auto& b : payload) {
    x = x * 1103515245 + 12345;
    b = static_cast<std::uint8_t>(x >> 16);  // about 1 in 85 bytes needs an escape
  }
  return payload;
}

void BM_EncodeFrame(benchmark::State& state) {
  auto payload = Payload();
  std::array<std::uint8_t, kMaxEncodedFrame> out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lumo::EncodeFrame(payload.data(), payload.size(), out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(payload.size()));
}
BENCHMARK(BM_EncodeFrame);

void BM_DecodeFrame(benchmark::State& state) {
  auto payload = Payload();
  std::array<std::uint8_t, kMaxEncodedFrame> wire;
  std::size_t size = lumo::EncodeFrame(payload.data(), payload.size(), wire.data());
  std::array<std::uint8_t, 262> buffer;
  for (auto _ : state) {
    lumo::FrameDecoder decoder(buffer.data(), 261);
    for (std::size_t i = 0; i < size; ++i) {
      if (decoder.Feed(wire[i])) break;
    }
    benchmark::DoNotOptimize(decoder.Result());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(payload.size()));
}
BENCHMARK(BM_DecodeFrame);

// Request out, reply in, through the serial port and a pty to the
// in-process instrument: arg 0 the version request, arg 1 a block write.
void BM_RoundTrip(benchmark::State& state) {
  lumo::testing::SimOnPty sim;
  lumo::SystemSerialPort port;
  port.OpenPort(sim.Path());
  port.ConfigurePort(115200);
  if (!port.PortIsOpen()) {
    state.SkipWithError("cannot open the pty");
    return;
  }
  bool block = state.range(0) == 1;
  auto payload = Payload();
  payload[0] = 0x02;
  payload[1] = 0x01;
  payload[2] = payload[3] = payload[4] = 0x10;
  std::array<std::uint8_t, 262> buffer;
  for (auto _ : state) {
    if (block) {
      std::copy(payload.begin(), payload.end(), buffer.begin());
    } else {
      buffer[0] = 0x00;
      buffer[1] = 0x02;
    }
    const lumo::FrameResult r =
        lumo::Transact(port, buffer, block ? kMaxFramePayload : 2, {.timeout_ms = 2000});
    if (!r.Ok() || r.bytes <= 0) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  state.SetLabel(block ? "261-byte write" : "version");
}
BENCHMARK(BM_RoundTrip)->Arg(0)->Arg(1)->UseRealTime();

std::vector<lumo::ImageBlock> Blocks(std::uint32_t start, int count) {
  std::vector<lumo::ImageBlock> blocks(static_cast<std::size_t>(count));
  for (int b = 0; b < count; ++b) {
    lumo::ImageBlock& block = blocks[static_cast<std::size_t>(b)];
    block.address = start + 256u * static_cast<unsigned>(b);
    for (int k = 0; k < 256; ++k) {
      const int i = 16 * b + k / 16;  // the row, as the decoder counts them
      block.bytes[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(i * 7 + (k % 16) * 13);
    }
  }
  return blocks;
}

std::size_t EncodedSize(const std::vector<std::uint8_t>& payload) {
  std::array<std::uint8_t, kMaxEncodedFrame> out;
  return lumo::EncodeFrame(payload.data(), payload.size(), out.data());
}

// Bytes on the modelled line for programming `blocks`: per block a write
// request and its header reply, a read-back request and its data reply.
std::size_t WireBytes(const std::vector<lumo::ImageBlock>& blocks) {
  std::size_t total = 0;
  for (const lumo::ImageBlock& block : blocks) {
    const std::uint32_t device = block.address / 2;
    std::vector<std::uint8_t> header{0x02, 0x01, static_cast<std::uint8_t>(device),
                                     static_cast<std::uint8_t>(device >> 8),
                                     static_cast<std::uint8_t>(device >> 16)};
    std::vector<std::uint8_t> write = header;
    write.insert(write.end(), block.bytes.begin(), block.bytes.end());
    std::vector<std::uint8_t> read_request{0x01, 0x40, header[2], header[3], header[4]};
    std::vector<std::uint8_t> read_reply = read_request;
    read_reply.insert(read_reply.end(), block.bytes.begin(), block.bytes.end());
    total += EncodedSize(write) + EncodedSize(header) + EncodedSize(read_request) +
             EncodedSize(read_reply);
  }
  return total;
}

void BM_ProgramPaced115200(benchmark::State& state) {
  constexpr int kBaud = 115200;
  lumo::testing::SimOnPty sim({}, kBaud);
  lumo::SystemSerialPort port;
  port.OpenPort(sim.Path());
  port.ConfigurePort(kBaud);
  lumo::RunControl control;
  lumo::Bootloader boot(port, control, 2000);
  auto blocks = Blocks(0x1000, static_cast<int>(state.range(0)));
  double wire_seconds = static_cast<double>(WireBytes(blocks)) * 10.0 / kBaud;
  double measured = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!boot.ProgramBlocks(blocks, [](const lumo::BlockReport&) {}).Ok()) {
      state.SkipWithError("programming failed");
      break;
    }
    measured += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["WireRatio"] = measured / (wire_seconds * static_cast<double>(state.iterations()));
  state.counters["WireMs"] = wire_seconds * 1000.0;
}
BENCHMARK(BM_ProgramPaced115200)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole program memory (0x55000 bytes, 1360 blocks) against an unpaced
// instrument: what the tool and the pty cost without any line in between.
// WireMs is what the same traffic needs on a 115200 bit/s line.
void BM_ProgramWholeMemoryUnpaced(benchmark::State& state) {
  lumo::testing::SimOnPty sim;
  lumo::SystemSerialPort port;
  port.OpenPort(sim.Path());
  port.ConfigurePort(115200);
  lumo::RunControl control;
  lumo::Bootloader boot(port, control, 2000);
  auto blocks = Blocks(0, 0x55000 / 256);
  for (auto _ : state) {
    if (!boot.ProgramBlocks(blocks, [](const lumo::BlockReport&) {}).Ok()) {
      state.SkipWithError("programming failed");
      break;
    }
  }
  state.counters["WireMs"] = static_cast<double>(WireBytes(blocks)) * 10.0 / 115200 * 1000.0;
}
BENCHMARK(BM_ProgramWholeMemoryUnpaced)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
