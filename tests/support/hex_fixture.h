// Small helpers for tests that write firmware files: records with their
// checksum, a temporary folder, the decoding of a file into Row lines, and
// the bytes a list of Row lines holds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "files/firmware_file_reader.h"
#include "firmware/hexfile.h"
#include "support/image_text.h"
#include "support/temp_folder.h"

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

class TempDir {
 public:
  TempDir() : path_(folder_.Path()) {}
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `content` byte for byte and returns the file's path.
  std::string Write(const std::string& name, const std::string& content) const {
    const std::filesystem::path file = path_ / name;
    std::ofstream(file, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    return file.string();
  }

 private:
  TempFolder folder_;
  std::filesystem::path path_;
};

// DecodeHexFile of the file at `path`, its program blocks and resource rows
// as Row lines; both lists are emptied first, and stay empty when it throws.
inline FileRefusals DecodeRows(const std::string& path, RowLines& firmware, RowLines& resources,
                               const std::function<void()>& pump = {}) {
  firmware.clear();
  resources.clear();
  FirmwareImage image;
  FileRefusals refusals = DecodeHexFile(path, image, pump);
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
