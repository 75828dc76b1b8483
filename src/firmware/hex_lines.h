// What the check and the decoder read of a firmware file alike: its lines
// (ended by CR LF, a lone CR or a lone LF; a break at the very end adds no
// empty line; bytes kept as they stand), and the fixed-column hexadecimal
// fields of a record line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::hex {

namespace detail {
constexpr std::array<std::int8_t, 256> MakeDigitTable() {
  std::array<std::int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<std::int8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<std::int8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<std::int8_t>(c - 'a' + 10);
  return table;
}
inline constexpr std::array<std::int8_t, 256> kDigit = MakeDigitTable();
}  // namespace detail

// The value of two hexadecimal digits, or -1 when either is not one.
inline int PairValue(char hi, char lo) {
  const int h = detail::kDigit[static_cast<unsigned char>(hi)];
  const int l = detail::kDigit[static_cast<unsigned char>(lo)];
  return (h | l) < 0 ? -1 : h * 16 + l;
}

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
  // Where the next LF and CR at or after pos_ lie (size when none is left);
  // npos, or a value below pos_, means to look again.
  std::size_t next_lf_ = std::string_view::npos;
  std::size_t next_cr_ = std::string_view::npos;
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

// `text` as a message can show it: control and non-ASCII bytes as \xNN, so
// a stray byte-order mark or binary junk stays visible.
std::string Printable(std::string_view text);

// "<path>, line <n>: <problem>" as a HexFileError.
[[noreturn]] void Fail(const std::string& path, std::int64_t number, std::string_view problem);

}  // namespace lumo::hex
