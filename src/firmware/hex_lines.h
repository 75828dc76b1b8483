// Reading a firmware file for the check and the decoder alike: the whole file
// in one go, its lines (ended by CR LF, a lone CR or a lone LF; a break at the
// very end adds no empty line; bytes kept as they stand), and the fixed-column
// hexadecimal fields of a record line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::hex {

// The file's bytes. Throws HexFileError naming the file when it cannot be
// opened or read.
std::string ReadFileBytes(const std::string& path);

// Walks the lines of a text without copying them.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}
  // The next line, without its break; false when no line is left.
  bool Next(std::string_view& line);
  bool AtEnd() const { return pos_ >= text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

std::vector<std::string_view> SplitLines(std::string_view text);

// One line of a file, with what an error message needs to point at it.
struct LineRef {
  const std::string& path;
  std::int64_t number;  // 1-based line number in the file
  std::string_view text;
};

// Reads the `width` characters from 1-based `column` on as a hexadecimal
// number. When the line ends inside the field the shorter rest is read (one
// digit left gives a one-digit value); nothing left, or any character that is
// not a hexadecimal digit, throws HexFileError naming the file, the line and
// `what`.
std::uint32_t ReadField(const LineRef& line, std::size_t column, std::size_t width,
                        std::string_view what);

// The same for a piece of text that was cut from a line at `column`.
std::uint32_t ReadPiece(const LineRef& line, std::string_view piece, std::size_t column,
                        std::size_t width, std::string_view what);

// "<path>, line <n>: <problem>" as a HexFileError.
[[noreturn]] void Fail(const std::string& path, std::int64_t number, std::string_view problem);

}  // namespace lumo::hex
