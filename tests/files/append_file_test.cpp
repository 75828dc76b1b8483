// The file the log files and the trace are written through: made new or
// opened at its end, each write on the disk as it returns. (Its failures on
// a full disk or a pipe without reader: trace_file_full_test.cpp.)
#include "files/append_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_folder.h"

namespace lumo {
namespace {

using testing::TempFolder;

TEST(AppendFileTest, CreateMakesANewFileOnlyAndEachWriteIsOnTheDisk) {
  TempFolder dir;
  const std::string path = dir / "log.txt";
  AppendFile file;
  ASSERT_EQ(file.Create(path), "");
  EXPECT_EQ(file.Write("one\r\n"), "");
  EXPECT_EQ(TempFolder::ReadFile(path), "one\r\n");
  EXPECT_EQ(file.Write("two\r\n"), "");
  EXPECT_EQ(TempFolder::ReadFile(path), "one\r\ntwo\r\n");

  AppendFile again;
  EXPECT_NE(again.Create(path), "");
  EXPECT_FALSE(again.IsOpen());
  EXPECT_NE(again.Write("lost\r\n"), "");
  EXPECT_EQ(TempFolder::ReadFile(path), "one\r\ntwo\r\n");
}

}  // namespace
}  // namespace lumo
