// Small helpers for tests that write firmware files: records with their
// checksum, whole files of recognisable bytes, the decoding of a file into
// Row lines, and the bytes a list of Row lines holds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "firmware/hexfile.h"
#include "support/image_text.h"

namespace lumo::testing {

// ":" count address type data checksum, upper case.
inline std::string Record(int type, std::uint16_t address, const std::vector<std::uint8_t>& data) {
  std::string line = ":";
  unsigned sum = 0;
  auto put = [&](unsigned b) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", b & 0xFF);
    line += buf;
    sum += b;
  };
  put(static_cast<unsigned>(data.size()));
  put(address >> 8);
  put(address & 0xFF);
  put(static_cast<unsigned>(type));
  for (std::uint8_t b : data) put(b);
  put((0x100 - (sum & 0xFF)) & 0xFF);
  return line;
}

inline std::string Data(std::uint16_t address, const std::vector<std::uint8_t>& data) {
  return Record(0, address, data);
}

inline std::string UpperAddress(std::uint16_t upper) {
  return Record(4, 0, {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
}

inline const std::string kEndOfFile = ":00000001FF";

// `count` bytes first, first + 1, ...
inline std::vector<std::uint8_t> Seq(std::uint8_t first, int count) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(first + i));
  return bytes;
}

// Lines joined with LF, the last one included.
inline std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A valid firmware file of about `megabytes` MiB at `path`: the same 32 KiB
// of program data over and over, so that checking and decoding it take a
// while (a second or more in a debug build). False when it was not written.
inline bool WriteLargeHexFile(const std::string& path, int megabytes) {
  std::string once;
  for (std::uint32_t address = 0; address < 0x8000; address += 16) {
    once += Data(static_cast<std::uint16_t>(address), Seq(static_cast<std::uint8_t>(address), 16));
    once += "\r\n";
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = true;
  for (std::size_t size = 0; ok && size < (static_cast<std::size_t>(megabytes) << 20);
       size += once.size()) {
    ok = std::fwrite(once.data(), 1, once.size(), file) == once.size();
  }
  ok = ok && std::fputs(":00000001FF\r\n", file) >= 0;
  return std::fclose(file) == 0 && ok;
}

// An Intel HEX text, lines ended with CR LF, with `bytes` placed at each
// start address in 16-byte records, with the extended linear address records
// they need.
inline std::string HexText(
    const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& runs) {
  std::string text;
  std::optional<std::uint32_t> upper;
  for (const auto& [start, bytes] : runs) {
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
      const std::uint32_t address = start + static_cast<std::uint32_t>(at);
      if (upper != address >> 16) {
        upper = address >> 16;
        text += UpperAddress(static_cast<std::uint16_t>(*upper)) + "\r\n";
      }
      const std::size_t count = std::min<std::size_t>(16, bytes.size() - at);
      text += Data(static_cast<std::uint16_t>(address),
                   std::vector<std::uint8_t>(bytes.begin() + at, bytes.begin() + at + count)) +
              "\r\n";
    }
  }
  return text + kEndOfFile + "\r\n";
}

// `count` bytes of program memory that differ from block to block, with the
// unused fourth byte of each instruction word left 00.
inline std::vector<std::uint8_t> ProgramBytes(std::size_t count, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = i % 4 == 3 ? 0 : static_cast<std::uint8_t>(seed + i * 7 + i / 256);
  }
  return bytes;
}

// Resource data whose first two bytes hold `version`, low byte first.
inline std::vector<std::uint8_t> ResourceBytes(std::size_t count, std::uint16_t version) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 1);
  bytes[0] = static_cast<std::uint8_t>(version);
  bytes[1] = static_cast<std::uint8_t>(version >> 8);
  return bytes;
}

// DecodeHexFile of `file`, its program blocks and resource rows as Row
// lines; both lists are emptied first, and stay empty when it throws.
inline FileRefusals DecodeRows(const FirmwareFile& file, RowLines& firmware, RowLines& resources,
                               const std::function<void()>& pump = {}) {
  firmware.clear();
  resources.clear();
  FirmwareImage image;
  FileRefusals refusals = DecodeHexFile(file, image, pump);
  firmware = RowLinesOf(image.program);
  resources = RowLinesOf(image.resources);
  return refusals;
}

// Address -> byte for every byte of every Row line.
inline std::map<std::uint32_t, std::uint8_t> Bytes(const RowLines& rows) {
  std::map<std::uint32_t, std::uint8_t> bytes;
  for (const std::string& row : rows) {
    const auto address = static_cast<std::uint32_t>(std::stoul(row.substr(0, 6), nullptr, 16));
    for (int j = 0; j < 16; ++j) {
      bytes[address + j] =
          static_cast<std::uint8_t>(std::stoul(row.substr(7 + 3 * j, 2), nullptr, 16));
    }
  }
  return bytes;
}

}  // namespace lumo::testing
