// What the running instrument speaks: its three sentences and the reply that
// acknowledges a write or a reset. The tool and the virtual instrument both
// take them from here. The resource memory the write sentence addresses (256
// blocks of 4096 bytes) is part of the memory map (firmware/memory_map.h).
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
// The write sentence's memory selector for the resource memory.
inline constexpr std::uint8_t kResourceMemorySelector = 1;

// The longest waits for a reply: to the identify and write-memory sentences,
// and to the reset.
inline constexpr int kSentenceTimeoutMs = 3000;
inline constexpr int kResetTimeoutMs = 5000;

}  // namespace lumo
