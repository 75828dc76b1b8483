// The saved log's form: a log line's own line breaks make rows, every row
// ends in CR LF; a log file is always made new.
#include "files/log_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_folder.h"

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

TEST(LogFileTest, IsMadeNewAndWrittenAsItGoes) {
  testing::TempFolder dir;
  LogFile file;
  ASSERT_EQ(file.Create(dir / "log.txt"), "");
  EXPECT_EQ(file.Write("one\r\n"), "");
  EXPECT_EQ(testing::TempFolder::ReadFile(dir / "log.txt"), "one\r\n");
  LogFile again;
  EXPECT_NE(again.Create(dir / "log.txt"), "");
  EXPECT_EQ(testing::TempFolder::ReadFile(dir / "log.txt"), "one\r\n");
}

}  // namespace
}  // namespace lumo
