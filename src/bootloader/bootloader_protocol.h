// What the instrument's bootloader speaks: the frame bytes, the command codes,
// the memory request's header and the identity. The tool and the virtual
// instrument both take them from here, so the two cannot drift apart.
#pragma once

#include <cstdint>

namespace lumo {

// A frame: two kFrameStx, the payload and a checksum byte with every
// kFrameStx, kFrameEtx and kFrameDle in them preceded by a kFrameDle, then
// kFrameEtx.
inline constexpr std::uint8_t kFrameStx = 0x55;
inline constexpr std::uint8_t kFrameEtx = 0x04;
inline constexpr std::uint8_t kFrameDle = 0x05;

constexpr bool NeedsEscape(std::uint8_t byte) {
  return byte == kFrameStx || byte == kFrameEtx || byte == kFrameDle;
}

// The longest wait for a reply, from the request to the reply's end byte.
inline constexpr int kFrameByteTimeoutMs = 7000;

// Command codes: the payload's first byte, echoed first in the reply.
inline constexpr std::uint8_t kCmdReadVersion = 0x00;
inline constexpr std::uint8_t kCmdReadProgram = 0x01;
inline constexpr std::uint8_t kCmdWriteProgram = 0x02;
inline constexpr std::uint8_t kCmdErase = 0x03;
inline constexpr std::uint8_t kCmdReadData = 0x04;
inline constexpr std::uint8_t kCmdWriteData = 0x05;
inline constexpr std::uint8_t kCmdReadConfig = 0x06;
inline constexpr std::uint8_t kCmdWriteConfig = 0x07;
inline constexpr std::uint8_t kCmdVerifyOk = 0x08;

// A memory command's payload starts with command, unit count and the 24-bit
// device address, low byte first; data follows for a write.
inline constexpr int kMemoryHeaderBytes = 5;
// (The unit sizes, ReadChunkBytes and ErasePageBytes, belong to the memory
// layout in firmware/memory_map.h.)

// A program memory read at kDeviceIdentityAddress answers the identity,
// 16654 for the instrument, low byte first.
inline constexpr int kDeviceIdentity = 16654;  // 0x410E
inline constexpr std::int32_t kDeviceIdentityAddress = 0xFF0000;

// The version read asks for kVersionBytes bytes and is answered with them,
// minor then major, after the command and the count; this minor names the
// instrument.
inline constexpr std::uint8_t kVersionBytes = 2;
inline constexpr int kLumoBootMinor = 11;

}  // namespace lumo
