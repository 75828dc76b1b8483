#include "cli/json_lines.h"

#include <charconv>
#include <cstddef>

namespace lumo::cli {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0
// when it is ill-formed; then `*bad` is the length of its maximal subpart
// (the lead byte and the continuation bytes that could still follow it),
// which one U+FFFD replaces.
std::size_t SequenceLength(std::string_view text, std::size_t* bad) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  *bad = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;  // a continuation byte, C0, C1 or F5 to FF: never a lead
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= text.size()) return 0;
    const unsigned char b = byte(i);
    if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return 0;
    *bad = i + 1;
  }
  return length;
}

void AppendEscape(std::string& out, unsigned code) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\u00";
  out += kDigits[(code >> 4) & 0xF];
  out += kDigits[code & 0xF];
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    std::size_t bad = 1;
    const std::size_t length = SequenceLength(text, &bad);
    if (length == 0) {
      out += kReplacement;
      text.remove_prefix(bad);
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[0]);
    if (length == 1) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            AppendEscape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
    } else if (c == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0) {
      AppendEscape(out, static_cast<unsigned char>(text[1]));  // C1: U+0080 to U+009F
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  out += '"';
}

void JsonObject::Name(std::string_view name) {
  if (text_.size() > 1) text_ += ',';
  AppendJsonString(text_, name);
  text_ += ':';
}

JsonObject& JsonObject::Add(std::string_view name, std::string_view text) {
  Name(name);
  AppendJsonString(text_, text);
  return *this;
}

JsonObject& JsonObject::Add(std::string_view name, std::int64_t number) {
  Name(name);
  text_ += std::to_string(number);
  return *this;
}

JsonObject& JsonObject::AddSeconds(std::string_view name, double seconds) {
  Name(name);
  if (!(seconds >= 0)) seconds = 0;  // NaN too: a JSON number always
  char digits[64];
  const auto [end, error] =
      std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed, 3);
  text_.append(digits, error == std::errc() ? end : digits);
  if (error != std::errc()) text_ += '0';
  return *this;
}

}  // namespace lumo::cli
