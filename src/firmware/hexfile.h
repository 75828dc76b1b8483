// Intel HEX firmware files: the check that decides whether a file can be
// taken (CheckHexFile) and the decoding into the Firmware image and the
// Resource records (DecodeHexFile), both as Row lines.
//
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/result_code.h"
#include "firmware/firmware_file.h"
#include "firmware/row.h"

namespace lumo {

using RowLines = std::vector<std::string>;

// Throws HexFileError "Firmware image line <index + 1> is not a Row line".
[[noreturn]] void ThrowNotARowLine(std::size_t index);
// Line `index` of `rows` as a row; ThrowNotARowLine when it is none.
Row RowAt(const RowLines& rows, std::size_t index);

// Row lines as one text, each followed by LF, held in pieces of about
// 64 KiB that are written out as they stand: what a listing needs, with no
// string per row.
class RowText {
 public:
  void AddBlock(std::int64_t base, const std::uint8_t* bytes);  // its 16 rows
  std::size_t Rows() const { return rows_; }
  const std::vector<std::string>& Pieces() const { return pieces_; }

 private:
  std::vector<std::string> pieces_;
  std::size_t rows_ = 0;
};

// Memory layout shared by the decoder, the bootloader commands and the erase.
inline constexpr std::uint32_t HexAddressMask = 0xFFFF;
inline constexpr std::uint16_t BlockOffsetMask = 0x00FF;
inline constexpr std::uint32_t BlockBaseMask = 0x00FFFF00;
inline constexpr std::uint32_t UpperAddressMask = 0x01FF0000;
inline constexpr int UpperAddressLimit = 253;
inline constexpr std::int32_t ResourceBase = 0x56000;
inline constexpr int ProgramRowBytes = 256;
inline constexpr std::uint8_t BytesPerAddress = 2;
inline constexpr std::uint32_t AddressMask = 0x01FFFFFF;
inline constexpr int ErasePageBytes = 2048;
inline constexpr std::int32_t EraseStart = 0;
inline constexpr std::int32_t ProgramMemoryEnd = 0x2ABFF;
// The erase stops 1024 addresses short of the end of program memory.
inline constexpr std::int32_t EraseEnd = ProgramMemoryEnd - 1024;
inline constexpr int ReadChunkBytes = 4;
inline constexpr std::int32_t VerifySkipAddresses[] = {0, 2, 256, 258};

// One data record of a file.
struct HEXDATA {
  std::int32_t RecordAddress = 0;  // 16-bit address + 65536 x the extended linear address
  std::int32_t RecordLength = 0;   // number of data bytes
  std::string_view RecordData;     // the data field as it stands, two digits per byte (a view
                                   // into the file's text, which outlives the records)
  std::int64_t LineNumber = 0;     // file line it came from, for error messages
};

// Sorts records[lo..hi] in place by RecordAddress (signed), ascending: a
// quicksort with the middle element as pivot. Not stable; records of equal
// address end in the order this particular quicksort leaves them, which
// decides which of two overlapping records wins. lo..hi must lie inside
// `records`; an empty range (hi < lo) is left alone.
void SortHexData(std::span<HEXDATA> records, std::int64_t lo, std::int64_t hi);

// 1 valid, -1 no line, -3 bad checksum, -4 bad first character, -5 no
// end-of-file record. Throws HexFileError.
ResultCode CheckHexFile(const FirmwareFile& file);

// Why an update must not take a decoded file, each reason one line for the
// operator, in the order the decoder met them; empty when it may:
// - a segment address record with a non-zero segment (the data after it
//   would land elsewhere than the file means);
// - two data records that give one address different values (one of them
//   would be lost);
// - no program data at all (the update would erase the firmware and write
//   nothing).
using FileRefusals = std::vector<std::string>;

// Clears both lists and fills them from a file that passed CheckHexFile.
// `pump` (may be empty) runs once per line parsed and once per entry of the
// record array (one entry per line, the inserted first line included).
// Throws HexFileError; both lists are then empty.
FileRefusals DecodeHexFile(const FirmwareFile& file, RowLines& firmware_image,
                           RowLines& resource_records, const std::function<void()>& pump = {});

// The same into two texts, for a listing.
FileRefusals DecodeHexFile(const FirmwareFile& file, RowText& firmware_image,
                           RowText& resource_records);

}  // namespace lumo
