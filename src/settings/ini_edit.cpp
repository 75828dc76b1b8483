/*
 * Sets one key in the text of an INI file and keeps the other lines as they were. SetIniValue
 * first refuses a value or text it cannot handle, then has SplitLines cut the text into lines,
 * which Classify sorts by kind and records as offsets. One pass over them finds the place to edit,
 * and the result is spliced from the original text at those offsets. A refusal is told in the
 * edit's problem.
 */
#include "settings/ini_edit.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace lumo {
namespace {

constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Folds ASCII letters only, whatever the locale: "Port" matches "PORT", while bytes outside A to Z
// must be equal.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// UTF-8 without overlong forms or surrogates, no control characters but the
// tab and line ends, and a carriage return only before a line feed.
bool IsPlainText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c == 0x7f) return false;
      if (c < 0x20 && c != '\t' && c != '\n' &&
          !(c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
        return false;
      }
      ++i;
      continue;
    }
    std::size_t length;
    char32_t point;
    // 0xc0 and 0xc1 could only begin overlong forms, and bytes above 0xf4 only points past
    // 0x10ffff, so they fall through to the refusal, as does a stray continuation byte.
    if (c >= 0xc2 && c <= 0xdf) {
      length = 2;
      point = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      length = 3;
      point = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      length = 4;
      point = c & 0x07;
    } else {
      return false;
    }
    // Tested before the continuation bytes are read, so a sequence cut off by the end of the text
    // is refused and not read past.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      point = (point << 6) | (next & 0x3f);
    }
    // The lead byte alone does not rule these out: e0 80 af decodes to 0x2f, which is overlong,
    // and ed a0 80 to 0xd800, a surrogate.
    if ((length == 3 && (point < 0x800 || (point >= 0xd800 && point <= 0xdfff))) ||
        (length == 4 && (point < 0x10000 || point > 0x10ffff))) {
      return false;
    }
    i += length;
  }
  return true;
}

enum class Kind { kBlank, kComment, kSection, kKey, kOther };

// The name is a view into the parsed text, so a Line must not outlive that text.
struct Line {
  std::size_t begin = 0;  // offsets into the text
  std::size_t end = 0;    // end of the content, before the line end
  std::size_t next = 0;   // start of the next line
  Kind kind = Kind::kOther;
  std::string_view name;        // the section's or the key's, trimmed
  std::size_t value_begin = 0;  // key lines: where the value starts
};

// A malformed line returns early with the kind still kOther, which makes SetIniValue refuse the
// whole text.
Line Classify(std::string_view text, std::size_t begin, std::size_t end) {
  Line line;
  line.begin = begin;
  line.end = end;
  const std::string_view content = text.substr(begin, end - begin);
  const std::string_view trimmed = Trim(content);
  if (trimmed.empty()) {
    line.kind = Kind::kBlank;
  } else if (trimmed.front() == ';' || trimmed.front() == '#') {
    line.kind = Kind::kComment;
  } else if (trimmed.front() == '[') {
    const std::size_t close = trimmed.find(']');
    if (close == std::string_view::npos) return line;
    const std::string_view after = Trim(trimmed.substr(close + 1));
    if (!after.empty() && after.front() != ';' && after.front() != '#') return line;
    line.kind = Kind::kSection;
    line.name = Trim(trimmed.substr(1, close - 1));
  } else {
    // The first equals sign splits the line, so a value may hold more: "a = b=c" has the name "a"
    // and a value starting at "b".
    const std::size_t equals = content.find('=');
    if (equals == std::string_view::npos) return line;
    line.name = Trim(content.substr(0, equals));
    if (line.name.empty()) return line;
    line.kind = Kind::kKey;
    std::size_t value = begin + equals + 1;
    while (value < end && IsBlank(text[value])) ++value;
    line.value_begin = value;
  }
  return line;
}

// A text ending in a line feed yields no extra empty line. A last line without one has next equal
// to end, which SetIniValue relies on.
std::vector<Line> SplitLines(std::string_view text, std::size_t start) {
  std::vector<Line> lines;
  std::size_t begin = start;
  while (begin < text.size()) {
    std::size_t feed = text.find('\n', begin);
    std::size_t next = feed == std::string_view::npos ? text.size() : feed + 1;
    std::size_t end = feed == std::string_view::npos ? text.size() : feed;
    if (end > begin && text[end - 1] == '\r') --end;
    Line line = Classify(text, begin, end);
    line.next = next;
    lines.push_back(line);
    begin = next;
  }
  return lines;
}

}  // namespace

IniEdit SetIniValue(const std::string& text, const std::string& section, const std::string& key,
                    const std::string& value) {
  IniEdit edit;
  // IsPlainText lets paired line ends through, so they are tested separately here; an empty value
  // passes.
  if (value.find_first_of("\r\n") != std::string::npos || Trim(value).size() != value.size() ||
      !IsPlainText(value)) {
    edit.problem = "the value \"" + value + "\" cannot be kept on one line as it is";
    return edit;
  }
  if (!IsPlainText(text)) {
    edit.problem = "it is not a text file";
    return edit;
  }
  const std::string_view all(text);
  // Skipping the mark keeps it out of the first line, where it would hide a section's "[". The
  // splices below still copy it.
  const std::size_t start = all.substr(0, kByteOrderMark.size()) == kByteOrderMark ? 3 : 0;
  const std::vector<Line> lines = SplitLines(all, start);

  const Line* last_key = nullptr;  // the key's line the reader keeps
  const Line* anchor = nullptr;    // last key or header of the section's last block
  bool inside = false;
  // Runs to the end because a section or key may occur more than once and the last one counts.
  // Keys ahead of the first header belong to no section.
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const Line& line = lines[n];
    switch (line.kind) {
      case Kind::kOther:
        edit.problem =
            "line " + std::to_string(n + 1) + " is not a section, a key, a comment or a blank line";
        return edit;
      case Kind::kSection:
        inside = SameName(line.name, section);
        if (inside) anchor = &line;
        break;
      case Kind::kKey:
        if (!inside) break;
        anchor = &line;
        if (SameName(line.name, key)) last_key = &line;
        break;
      default:
        break;
    }
  }

  const std::size_t crlf = all.find("\r\n", start);
  const std::size_t lf = all.find('\n', start);
  // Added lines follow the text's first line end; a text without any gets a plain line feed.
  const std::string newline = crlf != std::string_view::npos && crlf + 1 == lf ? "\r\n" : "\n";
  const std::string key_line = key + "=" + value;

  if (last_key != nullptr) {
    // The name, the blanks around the equals sign and the line end stay: "Speed = 9600" set to
    // 19200 becomes "Speed = 19200".
    edit.text = text.substr(0, last_key->value_begin) + value + text.substr(last_key->end);
  } else if (anchor != nullptr) {
    // A last line without a line end gets one before the new line.
    const bool ended = anchor->next > anchor->end;
    // The new line goes directly below the anchor, ahead of comments or blank lines that follow
    // it.
    edit.text = text.substr(0, anchor->next) + (ended ? "" : newline) + key_line +
                (ended ? newline : "") + text.substr(anchor->next);
  } else {
    edit.text = text;
    if (!lines.empty()) {
      // Ends an unfinished last line, then the next step sets the new section off with a blank
      // line unless one is already there.
      if (lines.back().next == lines.back().end) edit.text += newline;
      if (lines.back().kind != Kind::kBlank) edit.text += newline;
    }
    edit.text += "[" + section + "]" + newline + key_line + newline;
  }
  return edit;
}

}  // namespace lumo
