// The firmware file as the file stage takes it: its whole text in one
// buffer that the check and the decoding both read, so what is decoded is
// what was checked; and the seam it comes through, a FirmwareSource. The
// system's files are read into it by files/firmware_file_reader.h (one open,
// a regular file of at most kFirmwareFileLimit bytes).
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace lumo {

// Raised for a file that cannot be read or is refused as a whole, a field
// that is not hexadecimal or a record line too short for its byte count.
// what() names the file and what was wrong (and the line number, for a line).
class HexFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Far above any real firmware file (the whole program and resource memory
// as records is about 3 MB).
inline constexpr std::uint64_t kFirmwareFileLimit = 64ull << 20;

struct FirmwareFile {
  std::string path;   // as given, for messages
  std::string bytes;  // the whole file
};

// Where a run's firmware file comes from: the file at `path`, its bytes read
// once; throws HexFileError naming the file and the reason.
using FirmwareSource = std::function<FirmwareFile(const std::string& path)>;

}  // namespace lumo
