// What the running instrument speaks: its three sentences, the reply that
// acknowledges a write or a reset, and its resource memory, which the write
// sentence addresses as 256 blocks of 4096 bytes. The tool and the virtual
// instrument both take them from here.
#pragma once

#include <cstdint>

namespace lumo {

// Every sentence of the instrument is proprietary: "P" and its maker code.
inline constexpr const char* kProprietaryPrefix = "PVLM";
inline constexpr const char* kIdentifySentence = "PVLMVID";
inline constexpr const char* kWriteMemorySentence = "PVLMWMM";
inline constexpr const char* kResetSentence = "PVLMRST";
inline constexpr const char* kSentenceAcknowledged = "OK";
inline constexpr const char* kSentenceEnd = "\r\n";

inline constexpr std::int32_t kResourceBlockBytes = 4096;
// The write sentence carries the block number in 8 bits.
inline constexpr std::int32_t kResourceBlockCount = 256;

// Whether resource data at `address` has a block of its own: from block 256
// on the number would be cut to 8 bits and the data land in another block.
constexpr bool InResourceBlocks(std::int64_t address) {
  return address >= 0 && address / kResourceBlockBytes < kResourceBlockCount;
}

}  // namespace lumo
