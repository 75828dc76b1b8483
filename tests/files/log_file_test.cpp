// The saved log's form: a log line's own line breaks make rows, every row
// ends in CR LF.
#include "files/log_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumo {
namespace {

using Rows = std::vector<std::string>;

TEST(LogFileTest, LineBreaksInALineMakeRows) {
  const std::pair<std::string, Rows> cases[] = {
      {"Erasing...", {"Erasing..."}},
      {" ", {" "}},
      {"", {""}},
      {"Validating: \r\nsample.hex", {"Validating: ", "sample.hex"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\n\r", {"a", "", ""}},
      {"a\r\n", {"a", ""}},
  };
  for (const auto& [line, rows] : cases) EXPECT_EQ(LogRows(line), rows) << line;
  EXPECT_EQ(LogFileText({"a", " ", ""}), "a\r\n \r\n\r\n");
}

}  // namespace
}  // namespace lumo
