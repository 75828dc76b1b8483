#include "firmware/hex_lines.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "firmware/hexfile.h"

namespace lumo::hex {
namespace {

std::string Columns(std::size_t column, std::size_t width) {
  if (width == 1) return "column " + std::to_string(column);
  return "columns " + std::to_string(column) + "-" + std::to_string(column + width - 1);
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

bool LineCursor::Next(std::string_view& line) {
  const std::size_t size = text_.size();
  if (pos_ >= size) return false;
  const char* data = text_.data();
  // The line ends at the next LF or CR, whichever comes first. Each kind is
  // looked up again only once the cursor has passed it, so a file that uses
  // just one kind of break is still scanned once.
  const auto find = [&](char c) {
    const void* at = std::memchr(data + pos_, c, size - pos_);
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - data) : size;
  };
  constexpr std::size_t kUnknown = std::string_view::npos;
  if (next_lf_ == kUnknown || next_lf_ < pos_) next_lf_ = find('\n');
  if (next_cr_ == kUnknown || next_cr_ < pos_) next_cr_ = find('\r');
  const std::size_t end = std::min(next_lf_, next_cr_);
  line = text_.substr(pos_, end - pos_);
  pos_ = end;
  if (end < size) {
    // CR LF is one break; a lone CR or a lone LF is one break too.
    pos_ += (data[end] == '\r' && end + 1 < size && data[end + 1] == '\n') ? 2 : 1;
  }
  return true;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  // Records run to about 45 characters; guessing spares most regrowth.
  lines.reserve(text.size() / 40 + 1);
  LineCursor cursor(text);
  std::string_view line;
  while (cursor.Next(line)) lines.push_back(line);
  return lines;
}

void Fail(const std::string& path, std::int64_t number, std::string_view problem) {
  std::string message = path;
  message += ", line ";
  message += std::to_string(number);
  message += ": ";
  message += problem;
  throw HexFileError(message);
}

std::uint32_t ReadPiece(const LineRef& line, std::string_view piece, std::size_t column,
                        std::size_t width, std::string_view what) {
  if (piece.empty()) {
    Fail(line.path, line.number,
         "the line ends before " + Columns(column, width) + " (" + std::string(what) + ")");
  }
  std::uint32_t value = 0;
  for (unsigned char c : piece) {
    const int digit = detail::kDigit[c];
    if (digit < 0) {
      Fail(line.path, line.number,
           Columns(column, piece.size()) + " (" + std::string(what) + ") hold \"" +
               Printable(piece) + "\", which is not hexadecimal");
    }
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::uint32_t ReadField(const LineRef& line, std::size_t column, std::size_t width,
                        std::string_view what) {
  const std::size_t start = column - 1;
  const std::string_view piece =
      start < line.text.size() ? line.text.substr(start, width) : std::string_view{};
  return ReadPiece(line, piece, column, width, what);
}

}  // namespace lumo::hex
