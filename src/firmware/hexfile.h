// Intel HEX firmware files: the check that decides whether a file can be
// taken (CheckHexFile) and the decoding into the firmware image
// (DecodeHexFile): program blocks and resource rows.
//
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/firmware_file.h"
#include "firmware/image.h"
#include "firmware/memory_map.h"

namespace lumo {

// One data record of a file.
struct DataRecord {
  std::int32_t address = 0;  // 16-bit address + 65536 x the extended linear address
  std::int32_t length = 0;   // number of data bytes
  std::string_view data;     // the data field as it stands, two digits per byte (a view
                             // into the file's text, which outlives the records)
  std::int64_t line = 0;     // file line it came from, for error messages
};

// Sorts records[lo..hi] in place by address (signed), ascending: a
// quicksort with the middle element as pivot. Not stable; records of equal
// address end in the order this particular quicksort leaves them, which
// decides which of two overlapping records wins. lo..hi must lie inside
// `records`; an empty range (hi < lo) is left alone.
void SortDataRecords(std::span<DataRecord> records, std::int64_t lo, std::int64_t hi);

// How CheckHexFile found a file. Each value is the check's number as
// --inspect prints it ("check: -3"); only kValid may be decoded.
enum class HexCheck : int {
  kValid = 1,
  kNoLines = -1,
  kBadChecksum = -3,  // a record's bytes do not sum to 0 mod 256
  kBadStart = -4,     // a line starts with neither ':' nor a blank
  kNoEndOfFile = -5,  // the file ends before an end-of-file record
};

// The check's number, as the listing shows it.
constexpr int CheckNumber(HexCheck check) { return static_cast<int>(check); }

// Throws HexFileError. For a refused file, `refusal` (when given) gets one
// line for the operator: the line that decided and what is wrong with it, or,
// for a file with bytes no text holds (NUL and other control characters) in
// its first KiB or up to that line, that it is no Intel HEX text file.
HexCheck CheckHexFile(const FirmwareFile& file, std::string* refusal = nullptr);

// Why an update must not take a decoded file, each reason one line for the
// operator, in the order the decoder met them; empty when it may:
// - a segment address record with a non-zero segment (the data after it
//   would land elsewhere than the file means);
// - two data records that give one address different values (one of them
//   would be lost);
// - no program data at all, no firmware to program (the update would erase
//   the firmware and write nothing);
// - resource data beyond the instrument's 256 resource blocks (its block
//   number, cut to 8 bits, would overwrite another block).
using FileRefusals = std::vector<std::string>;

// Replaces `image` with the file's, which passed CheckHexFile. `pump` (may
// be empty) runs once per line parsed and once per entry of the record array
// (one entry per line, the inserted first line included). Throws
// HexFileError; `image` is then empty.
FileRefusals DecodeHexFile(const FirmwareFile& file, FirmwareImage& image,
                           const std::function<void()>& pump = {});

}  // namespace lumo
