#include "firmware/hexfile.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "common/hex_digits.h"
#include "firmware/hex_lines.h"

namespace lumo {
namespace {

using hex::LineRef;
using hex::ReadField;

constexpr std::string_view kUpperAddressZero = ":020000040000FA";

// The highest HEX-file address taken into the lists. Above it lie the
// addresses whose bits 16 to 24 exceed UpperAddressLimit, and from
// 0x02000000 on (and everything that is negative as a signed address) the
// masks would fold a record onto low program memory, so those are left out too.
constexpr std::int64_t kHighestTakenAddress =
    (static_cast<std::int64_t>(UpperAddressLimit) + 1) * 65536 - 1;

std::string PairName(std::uint32_t j, std::uint32_t count) {
  switch (j) {
    case 0:
      return "byte count";
    case 1:
      return "address high byte";
    case 2:
      return "address low byte";
    case 3:
      return "record type";
    default:
      break;
  }
  if (j == count + 4) return "checksum";
  return "data byte " + std::to_string(j - 3);
}

}  // namespace

namespace {

// Where the check stopped and, for a bad checksum, what it read.
struct CheckStop {
  HexCheck check = HexCheck::kValid;
  std::int64_t number = 0;         // the line that decided; 0 for an empty file
  std::string_view line{};         // its text, a view into the file's
  std::string_view checksum{};     // kBadChecksum: the checksum field as it stands
  std::uint32_t checksum_sum = 0;  // and the sum of the record's other bytes
};

CheckStop Check(const FirmwareFile& file) {
  const std::string& path = file.path;
  hex::LineCursor cursor(file.bytes);
  if (cursor.AtEnd()) return {.check = HexCheck::kNoLines};

  std::string_view line;
  std::int64_t number = 0;
  while (cursor.Next(line)) {
    ++number;
    const LineRef ref{path, number, line};
    const char first = line.empty() ? ' ' : line.front();
    bool end_of_file = false;
    if (first == ':') {
      const std::uint32_t type = ReadField(ref, 8, 2, "record type");
      const std::uint32_t count = ReadField(ref, 2, 2, "byte count");
      ReadField(ref, 4, 4, "address");
      // Byte count, both address bytes, type, the data and the checksum add
      // up to 0 modulo 256.
      std::uint32_t sum = 0;
      std::uint32_t last = 0;
      const std::size_t size = line.size();
      for (std::uint32_t j = 0; j < count + 5; ++j) {
        const std::size_t column = 2 + 2 * static_cast<std::size_t>(j);
        if (column + 1 <= size) {
          // A whole pair of digits is read here; anything else takes the
          // careful reader, which also words the error.
          const int value = hex::PairValue(line[column - 1], line[column]);
          if (value >= 0) {
            last = static_cast<std::uint32_t>(value);
            sum += last;
            continue;
          }
        }
        last = ReadField(ref, column, 2, PairName(j, count));
        sum += last;
      }
      if (sum % 256 != 0) {
        const std::size_t column = 10 + 2 * static_cast<std::size_t>(count);
        return {HexCheck::kBadChecksum, number, line, line.substr(column - 1, 2), sum - last};
      }
      end_of_file = type == 1;
    } else if (first != ' ' && first != '\t' && first != '\r' && first != '\n') {
      return {.check = HexCheck::kBadStart, .number = number, .line = line};
    }
    if (end_of_file) return {.check = HexCheck::kValid, .number = number, .line = line};
    if (cursor.AtEnd()) return {.check = HexCheck::kNoEndOfFile, .number = number, .line = line};
  }
  return {.check = HexCheck::kNoEndOfFile, .number = number, .line = line};
}

// A binary file's first line may be short and hold no control character
// ("\x89PNG"); the bytes after it give it away.
constexpr std::size_t kTextProbeBytes = 1024;

// NUL and the control characters other than tab, the line breaks, vertical
// tab and form feed: bytes no text file holds.
bool HoldsBinaryBytes(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\v' && byte != '\f' &&
           byte != '\r';
  });
}

std::string RefusalLine(const FirmwareFile& file, const CheckStop& stop) {
  const std::string_view bytes = file.bytes;
  const std::size_t line_end =
      stop.number == 0
          ? 0
          : static_cast<std::size_t>(stop.line.data() - bytes.data()) + stop.line.size();
  if (HoldsBinaryBytes(bytes.substr(0, std::max(line_end, kTextProbeBytes)))) {
    return "This is not an Intel HEX text file.";
  }
  const std::string line = "Line " + std::to_string(stop.number);
  switch (stop.check) {
    case HexCheck::kNoLines:
      return "The file is empty.";
    case HexCheck::kBadChecksum: {
      const std::uint32_t expected = (256 - stop.checksum_sum % 256) % 256;
      return line + ": the checksum does not match (found " + std::string(stop.checksum) +
             ", expected " + HexNumber(expected, 2) + ").";
    }
    case HexCheck::kBadStart: {
      constexpr std::size_t kShown = 12;
      return line + " starts with \"" + hex::Printable(stop.line.substr(0, kShown)) +
             (stop.line.size() > kShown ? "...\"" : "\"") +
             " instead of ':' (the start of a record).";
    }
    case HexCheck::kNoEndOfFile:
      return "The file ends at line " + std::to_string(stop.number) +
             " without an end-of-file record (:00000001FF).";
    case HexCheck::kValid:
      break;
  }
  return {};
}

}  // namespace

HexCheck CheckHexFile(const FirmwareFile& file, std::string* refusal) {
  const CheckStop stop = Check(file);
  if (refusal != nullptr) {
    *refusal = stop.check == HexCheck::kValid ? std::string() : RefusalLine(file, stop);
  }
  return stop.check;
}

void SortDataRecords(std::span<DataRecord> records, std::int64_t lo, std::int64_t hi) {
  // The two ranges left after a partition are independent, so sorting the
  // smaller by recursion and the larger in the loop gives the same order as
  // sorting them one after the other, with the stack bounded by log2(n).
  while (lo < hi) {
    std::int64_t i = lo;
    std::int64_t j = hi;
    const std::int32_t pivot = records[static_cast<std::size_t>((lo + hi) / 2)].address;
    do {
      while (records[static_cast<std::size_t>(i)].address < pivot && i < hi) ++i;
      while (records[static_cast<std::size_t>(j)].address > pivot && j > lo) --j;
      if (i <= j) {
        std::swap(records[static_cast<std::size_t>(i)], records[static_cast<std::size_t>(j)]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - lo < hi - i) {
      if (j > lo) SortDataRecords(records, lo, j);
      lo = i;
    } else {
      if (i < hi) SortDataRecords(records, i, hi);
      hi = j;
    }
  }
}

namespace {

// Builds the 256-byte blocks of the image from the sorted records and hands
// each non-blank one on: a program block, or the rows of a resource block.
class BlockBuilder {
 public:
  BlockBuilder(const std::string& path, FirmwareImage& image) : path_(path), image_(image) {
    Open(0);
  }

  // Two records that gave one address different values: the lowest such
  // address and the lines of both records (the earlier line first).
  struct Conflict {
    std::int64_t address = -1;
    std::int64_t first_line = 0;
    std::int64_t second_line = 0;
  };
  const Conflict& FirstConflict() const { return conflict_; }

  // The first resource address without a block of its own; -1 for none.
  std::int64_t FirstUnplaceableResource() const { return unplaceable_; }

  void Add(const DataRecord& r) {
    const std::int64_t address = r.address;
    if (address < 0 || address > kHighestTakenAddress) return;

    if (address - base_ > 255) {
      Close();
      bool placed = false;
      if (!carry_.empty()) {
        Open(base_ + ProgramRowBytes);
        PlaceCarry();
        placed = true;
      }
      if (!placed || address - base_ > 255) {
        if (placed) Close();
        Open(address & BlockBaseMask);
      }
    }

    const std::int64_t offset = address & BlockOffsetMask;
    const std::int64_t length = r.length;
    std::int64_t to_write = length;
    if (address + length - base_ > 255) {
      // The record runs to or past the end of the block: its last bytes go
      // to the start of the next block. Carry bytes still pending from an
      // earlier record stay where this record does not reach, as they
      // would if both records had been written into one buffer.
      const std::int64_t carry = offset + length - ProgramRowBytes;
      to_write = length - carry;
      if (carry_.size() < static_cast<std::size_t>(carry)) {
        carry_.resize(carry);
        carry_lines_.resize(carry, 0);
      }
      std::uint8_t bytes[256];
      ReadBytes(r, to_write, carry, bytes);
      for (std::int64_t k = 0; k < carry; ++k) {
        // Pending carry bytes are not in the block yet: they are compared
        // here, as they would be once placed.
        if (carry_lines_[k] != 0 && carry_[k] != bytes[k]) {
          NoteConflict(base_ + ProgramRowBytes + k, carry_lines_[k], r.line);
        }
        carry_[k] = bytes[k];
        carry_lines_[k] = r.line;
      }
    }
    std::uint8_t bytes[256];
    ReadBytes(r, 0, to_write, bytes);
    for (std::int64_t k = 0; k < to_write; ++k) Place(offset + k, bytes[k], k, r.line);
  }

  void Finish() {
    Close();
    if (!carry_.empty()) {
      Open(base_ + ProgramRowBytes);
      PlaceCarry();
      Close();
    }
  }

 private:
  void Open(std::int64_t base) {
    base_ = base;
    for (int i = 0; i < ProgramRowBytes; ++i) {
      block_.bytes[static_cast<std::size_t>(i)] = BlankFill(i);
    }
    blank_ = true;
    writers_.fill(0);
  }

  // The fourth byte of each group of four (counted along the run) never
  // makes a block hold data.
  void Place(std::int64_t offset, std::uint8_t value, std::int64_t k, std::int64_t line) {
    std::int64_t& writer = writers_[static_cast<std::size_t>(offset)];
    std::uint8_t& byte = block_.bytes[static_cast<std::size_t>(offset)];
    if (writer != 0 && byte != value) NoteConflict(base_ + offset, writer, line);
    writer = line;
    byte = value;
    if (value != 0xFF && k % 4 != 3) blank_ = false;
  }

  void PlaceCarry() {
    for (std::size_t k = 0; k < carry_.size(); ++k) {
      Place(static_cast<std::int64_t>(k), carry_[k], static_cast<std::int64_t>(k), carry_lines_[k]);
    }
    carry_.clear();
    carry_lines_.clear();
  }

  void NoteConflict(std::int64_t address, std::int64_t line_a, std::int64_t line_b) {
    if (conflict_.address >= 0 && conflict_.address <= address) return;
    conflict_ = {address, std::min(line_a, line_b), std::max(line_a, line_b)};
  }

  // Bytes first .. first + count - 1 of the record's data field.
  void ReadBytes(const DataRecord& r, std::int64_t first, std::int64_t count, std::uint8_t* out) {
    const std::string_view data = r.data;
    if (static_cast<std::size_t>(2 * (first + count)) <= data.size()) {
      const char* digits = data.data() + 2 * first;
      int bad = 0;
      for (std::int64_t k = 0; k < count; ++k) {
        const int value = hex::PairValue(digits[2 * k], digits[2 * k + 1]);
        bad |= value;
        out[k] = static_cast<std::uint8_t>(value);
      }
      if (bad >= 0) return;
    }
    for (std::int64_t k = 0; k < count; ++k) out[k] = ReadByte(r, first + k);
  }

  std::uint8_t ReadByte(const DataRecord& r, std::int64_t k) {
    const std::string_view data = r.data;
    const std::size_t start = static_cast<std::size_t>(2 * k);
    const std::string_view piece = start < data.size() ? data.substr(start, 2) : std::string_view{};
    if (piece.size() == 2) {
      const int value = hex::PairValue(piece[0], piece[1]);
      if (value >= 0) return static_cast<std::uint8_t>(value);
    }
    const LineRef ref{path_, r.line, {}};
    return static_cast<std::uint8_t>(
        hex::ReadPiece(ref, piece, 10 + start, 2, "data byte " + std::to_string(k + 1)));
  }

  void Close() {
    if (blank_) return;
    block_.address = static_cast<std::uint32_t>(base_);
    if (base_ < ResourceBase) {
      image_.program.push_back(block_);
      return;
    }
    if (unplaceable_ < 0 && !InResourceBlocks(base_)) unplaceable_ = base_;
    AppendBlockRows(block_, image_.resources);
  }

  const std::string& path_;
  FirmwareImage& image_;
  std::int64_t unplaceable_ = -1;
  std::int64_t base_ = 0;
  ImageBlock block_;
  bool blank_ = true;
  // The line of the record that placed each byte of the block; 0 for none.
  std::array<std::int64_t, 256> writers_{};
  std::vector<std::uint8_t> carry_;
  std::vector<std::int64_t> carry_lines_;
  Conflict conflict_;
};

std::string SixDigits(std::int64_t address) {
  return HexNumber(static_cast<std::uint32_t>(address), 6);
}

FileRefusals Decode(const FirmwareFile& file, FirmwareImage& image,
                    const std::function<void()>& pump) {
  const std::string& path = file.path;
  FileRefusals refusals;

  // One entry per line of the file (and one for the inserted line); the
  // ones no data record fills stay empty and sort among the records of
  // address 0. The records are views into the file's buffer.
  std::size_t line_count = 0;
  std::string_view first_line;
  {
    hex::LineCursor counter(file.bytes);
    std::string_view line;
    while (counter.Next(line)) {
      if (line_count++ == 0) first_line = line;
    }
  }
  // Records before the file's first extended linear address take upper
  // address 0: a file that does not open with exactly that record gets it.
  const bool inserted = line_count == 0 || first_line != kUpperAddressZero;
  std::vector<DataRecord> records(line_count + (inserted ? 1 : 0));
  if (inserted && pump) pump();  // the inserted line sets upper address 0

  hex::LineCursor cursor(file.bytes);
  std::string_view line;
  std::size_t filled = 0;
  std::int64_t number = 0;
  std::uint32_t upper = 0;
  bool ended = false;
  while (!ended && cursor.Next(line)) {
    if (pump) pump();
    const LineRef ref{path, ++number, line};
    const std::uint32_t count = ReadField(ref, 2, 2, "byte count");
    const std::uint32_t address = ReadField(ref, 4, 4, "address") & HexAddressMask;
    const std::uint32_t type = ReadField(ref, 8, 2, "record type");
    switch (type) {
      case 0: {
        DataRecord& r = records[filled++];
        r.address = static_cast<std::int32_t>(address + upper * 65536u);
        r.length = static_cast<std::int32_t>(count);
        if (line.size() > 9) r.data = line.substr(9, 2 * static_cast<std::size_t>(count));
        r.line = number;
        break;
      }
      case 1:
        ended = true;
        break;
      case 4:
        upper = ReadField(ref, 10, 4, "extended linear address") & HexAddressMask;
        break;
      case 2: {
        // A segment moves the data after it by 16 x segment bytes; the
        // instrument's files never use one, and reading past it would fold
        // that data onto other addresses. A zero segment moves nothing.
        const std::string_view record = line.substr(0, 11 + 2 * std::size_t{count});
        const std::string_view segment =
            record.substr(std::min<std::size_t>(record.size(), 9), 2 * std::size_t{count});
        if (segment.find_first_not_of('0') != std::string_view::npos) {
          refusals.push_back("Line " + std::to_string(number) +
                             " holds an extended segment address record (" + std::string(record) +
                             "); files that place data by segment are not taken.");
        }
        break;
      }
      default:
        break;  // other record types carry nothing the instrument needs
    }
  }
  if (!ended) {
    hex::Fail(path, static_cast<std::int64_t>(line_count) + 1,
              "the file ends without an end-of-file record");
  }

  SortDataRecords(records, 0, static_cast<std::int64_t>(records.size()) - 1);

  BlockBuilder builder(path, image);
  for (const DataRecord& r : records) {
    if (pump) pump();
    builder.Add(r);
  }
  builder.Finish();

  if (const auto& c = builder.FirstConflict(); c.address >= 0) {
    refusals.push_back("Lines " + std::to_string(c.first_line) + " and " +
                       std::to_string(c.second_line) + " give address " + SixDigits(c.address) +
                       " different values.");
  }
  if (image.program.empty()) {
    refusals.push_back("The file holds no firmware to program (nothing below address " +
                       SixDigits(ResourceBase) + ").");
  }
  if (const std::int64_t address = builder.FirstUnplaceableResource(); address >= 0) {
    refusals.push_back("Resource data at address " + SixDigits(address) +
                       " lies beyond the instrument's resource blocks.");
  }
  return refusals;
}

}  // namespace

FileRefusals DecodeHexFile(const FirmwareFile& file, FirmwareImage& image,
                           const std::function<void()>& pump) {
  image = FirmwareImage();
  try {
    return Decode(file, image, pump);
  } catch (...) {
    image = FirmwareImage();
    throw;
  }
}

}  // namespace lumo
