// What a save of the settings file may change: given the file before and
// after, the empty text when the two are equal or differ only in one line of
// the ComPort or BaudRate key (changed, or added, with an [Application]
// section added at the end when the file had none); otherwise what else
// changed. Used by the settings tests and the settings fuzzer.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

namespace lumo::testing {

namespace save_check {

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t feed = text.find('\n', begin);
    std::size_t next = feed == std::string::npos ? text.size() : feed + 1;
    lines.push_back(text.substr(begin, next - begin));
    begin = next;
  }
  return lines;
}

inline std::string Content(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// "comport" or "baudrate" for a line of one of the two keys, else empty.
inline std::string KeyOf(const std::string& line) {
  std::string text = Content(line);
  std::size_t at = text.find_first_not_of(" \t");
  if (at == std::string::npos) return {};
  std::size_t equals = text.find('=', at);
  if (equals == std::string::npos) return {};
  std::string name = text.substr(at, equals - at);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "comport" || name == "baudrate" ? name : std::string();
}

}  // namespace save_check

inline std::string SaveChangeProblem(const std::string& before, const std::string& after) {
  using namespace save_check;
  if (before == after) return {};
  // A byte-order mark stays in front of the first line.
  const std::string mark = "\xef\xbb\xbf";
  const std::size_t skip = before.rfind(mark, 0) == 0 ? mark.size() : 0;
  if (after.compare(0, skip, before, 0, skip) != 0) return "the byte-order mark was lost";
  const std::vector<std::string> b = Lines(before.substr(skip));
  const std::vector<std::string> a = Lines(after.substr(skip));
  std::size_t i = 0;
  std::size_t j = 0;
  int changes = 0;
  while (i < b.size() && j < a.size()) {
    const bool last_gains_end =
        i + 1 == b.size() && b[i].back() != '\n' && (a[j] == b[i] + "\n" || a[j] == b[i] + "\r\n");
    if (a[j] == b[i] || last_gains_end) {
      ++i;
      ++j;
    } else if (!KeyOf(b[i]).empty() && KeyOf(b[i]) == KeyOf(a[j])) {
      ++changes;
      ++i;
      ++j;
    } else if (!KeyOf(a[j]).empty()) {
      ++changes;
      ++j;
    } else {
      return "line " + std::to_string(i + 1) + " \"" + Content(b[i]) + "\" became \"" +
             Content(a[j]) + "\"";
    }
  }
  if (i < b.size()) return "lines from " + std::to_string(i + 1) + " on were lost";
  // What is left was added at the end: a blank, the section, the key.
  if (j < a.size() && Content(a[j]).empty()) ++j;
  if (j < a.size() && Content(a[j]) == "[Application]") ++j;
  if (j < a.size() && !KeyOf(a[j]).empty()) {
    ++changes;
    ++j;
  }
  if (j < a.size()) return "\"" + Content(a[j]) + "\" was added";
  if (changes != 1) return std::to_string(changes) + " key lines changed, not one";
  return {};
}

}  // namespace lumo::testing
