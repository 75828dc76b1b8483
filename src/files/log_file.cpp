/*
 * Splits a log line into rows and joins rows into the file's text, the last row ended like the
 * others.
 */
#include "files/log_file.h"

namespace lumo {

std::vector<std::string> LogRows(std::string_view line) {
  std::vector<std::string> rows;
  std::string row;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\r' || c == '\n') {
      rows.push_back(row);
      row.clear();
      if (c == '\r' && i + 1 < line.size() && line[i + 1] == '\n') ++i;
    } else {
      row += c;
    }
  }
  // Pushed even when empty: "a\r\n" gives "a" and "", and an empty line gives one empty row.
  rows.push_back(row);
  return rows;
}

std::string LogFileText(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text.append(row).append("\r\n");
  return text;
}

}  // namespace lumo
