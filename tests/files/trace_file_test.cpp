// The trace file: opened without a change to what it holds, emptied only when
// asked, appended to, and known as the same file however it is spelled.
#include "files/trace_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/same_file.h"
#include "support/temp_folder.h"

namespace lumo {
namespace {

using testing::TempFolder;

TEST(TraceFile, OpensWithoutAChangeEmptiesWhenAskedAndAppends) {
  TempFolder folder;
  const std::string path = folder / "wire.txt";
  TempFolder::WriteFile(path, "old run\n");

  TraceFile file;
  ASSERT_EQ(file.Open(path), "");
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(TempFolder::ReadFile(path), "old run\n");
  EXPECT_EQ(file.Write("retry\n"), "");
  EXPECT_EQ(TempFolder::ReadFile(path), "old run\nretry\n");
  // Emptying leaves the file open, and the next write starts at offset 0: "first\n" is later found
  // at the very beginning.
  EXPECT_EQ(file.Empty(), "");
  EXPECT_EQ(TempFolder::ReadFile(path), "");
  EXPECT_EQ(file.Write("first\n"), "");
  file.Close();
  EXPECT_FALSE(file.IsOpen());

  // The same object can be opened again after Close, and the new write goes behind what the
  // earlier one left.
  ASSERT_EQ(file.Open(path), "");
  EXPECT_EQ(file.Write("second\n"), "");
  EXPECT_EQ(TempFolder::ReadFile(path), "first\nsecond\n");

  // A missing file is created, empty.
  const std::string fresh = folder / "fresh.txt";
  // No Close comes before this Open: the object still holds the first file and has to take the new
  // path.
  ASSERT_EQ(file.Open(fresh), "");
  EXPECT_TRUE(std::filesystem::exists(fresh));
  EXPECT_EQ(TempFolder::ReadFile(fresh), "");
}

TEST(TraceFile, WithNothingOpenEveryCallSaysSo) {
  TraceFile file;
  EXPECT_NE(file.Write("line\n"), "");
  EXPECT_NE(file.Empty(), "");
  // The current folder exists, so false comes from having no file open and not from a missing
  // name.
  EXPECT_FALSE(file.Is("."));
}

TEST(TraceFile, AFileThatCannotBeOpenedGivesTheReason) {
  TempFolder folder;
  TraceFile file;
  EXPECT_NE(file.Open(folder / "no/such/folder/wire.txt"), "");
  EXPECT_FALSE(file.IsOpen());
  // Unlike the path above, this one exists; a failed Open leaves the object closed either way.
  EXPECT_NE(file.Open(folder.Path()), "");  // a folder
  EXPECT_FALSE(file.IsOpen());
}

TEST(TraceFile, KnowsTheSameFileHoweverSpelled) {
  TempFolder folder;
  std::filesystem::create_directories(folder / "sub");
  const std::string firmware = folder / "fw.hex";
  TempFolder::WriteFile(firmware, ":00000001FF\n");
  // Holds the same bytes as fw.hex, so a comparison by content would wrongly call them one file.
  TempFolder::WriteFile(folder / "other.hex", ":00000001FF\n");

  struct Case {
    std::string name;
    bool same;
  };
  const Case cases[] = {
      {firmware, true},
      {folder / "./fw.hex", true},
      {folder / "sub/../fw.hex", true},
      {folder / "other.hex", false},
      {folder / "missing.hex", false},
  };
  TraceFile file;
  ASSERT_EQ(file.Open(firmware), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(file.Is(c.name), c.same);
    EXPECT_EQ(SameFile(firmware, c.name), c.same);
    // Asked in both orders, since the answer must not depend on which name comes first, even when
    // one is missing.
    EXPECT_EQ(SameFile(c.name, firmware), c.same);
  }
  // Opening and comparing left the content alone.
  EXPECT_EQ(TempFolder::ReadFile(firmware), ":00000001FF\n");
}

}  // namespace
}  // namespace lumo
