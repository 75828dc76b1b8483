// The atomic replace on any system: a new file, a replaced one, a folder in
// the way, names planted beside the target, a folder that is missing, and
// the temporary file gone on every path but a completed Store.
#include "files/replace_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/temp_folder.h"

namespace lumo {
namespace {

using testing::Names;
using testing::TempFolder;

TEST(ReplaceFileTest, NewAndExistingFilesHoldExactlyTheNewBytes) {
  TempFolder folder;
  const std::string path = folder / "out.hex";
  for (const std::string& text :
       {std::string("first\r\n"), std::string(100000, 'x'), std::string()}) {
    EXPECT_EQ(AtomicReplace(path, text), "");
    EXPECT_EQ(TempFolder::ReadFile(path), text);
    EXPECT_EQ(Names(folder.Path()), std::set<std::string>{"out.hex"});
  }
}

// A name planted where a fixed temporary name would be is neither read,
// written nor removed; the temporary file is somewhere else, in the same
// folder, and gone afterwards.
TEST(ReplaceFileTest, PlantedPartFileIsLeftAlone) {
  TempFolder folder;
  const std::string path = folder / "out.hex";
  TempFolder::WriteFile(path + ".part", "planted");
  {
    ReplacementFile file(path);
    ASSERT_EQ(file.Problem(), "");
    EXPECT_NE(file.TemporaryPath(), path + ".part");
    EXPECT_EQ(std::filesystem::path(file.TemporaryPath()).parent_path(),
              std::filesystem::path(path).parent_path());
    EXPECT_TRUE(std::filesystem::exists(file.TemporaryPath()));
    EXPECT_EQ(file.Store("new"), "");
    EXPECT_EQ(file.TemporaryPath(), "");
    EXPECT_NE(file.Store("again"), "");  // once only
  }
  EXPECT_EQ(TempFolder::ReadFile(path), "new");
  EXPECT_EQ(TempFolder::ReadFile(path + ".part"), "planted");
  EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"out.hex", "out.hex.part"}));
}

TEST(ReplaceFileTest, UnstoredFileLeavesNothingAndTheTargetAsItWas) {
  TempFolder folder;
  const std::string path = folder / "out.hex";
  TempFolder::WriteFile(path, "old");
  {
    ReplacementFile file(path);
    ASSERT_EQ(file.Problem(), "");
    EXPECT_EQ(Names(folder.Path()).size(), 2u);
  }
  EXPECT_EQ(Names(folder.Path()), std::set<std::string>{"out.hex"});
  EXPECT_EQ(TempFolder::ReadFile(path), "old");
}

TEST(ReplaceFileTest, ImpossibleTargetsAreRefusedBeforeAnythingIsCreated) {
  TempFolder folder;
  std::filesystem::create_directories(folder / "a folder/inside");
  TempFolder::WriteFile(folder / "plain", "plain");
  struct Case {
    std::string target;
    std::string problem;
  };
  const Case cases[] = {
      {folder / "a folder", "it is a folder, not a regular file"},
      {folder / "a folder/", "it is a folder, not a regular file"},
      {folder / "missing/out.hex", "its folder " + folder / "missing" + " does not exist"},
      {folder / "plain/out.hex", folder / "plain" + " is not a folder"},
  };
  for (const Case& c : cases) {
    ReplacementFile file(c.target);
    EXPECT_EQ(file.Problem(), c.problem) << c.target;
    EXPECT_EQ(file.TemporaryPath(), "");
    EXPECT_EQ(file.Store("x"), c.problem);
  }
  EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"a folder", "plain"}));
  EXPECT_EQ(Names(folder / "a folder"), std::set<std::string>{"inside"});
  EXPECT_EQ(TempFolder::ReadFile(folder / "plain"), "plain");
}

// A folder put in the target's place after the temporary file was made:
// the rename refuses it, and the folder keeps what it holds.
TEST(ReplaceFileTest, FolderThatAppearsBeforeTheRenameIsNotReplaced) {
  TempFolder folder;
  const std::string path = folder / "out.hex";
  ReplacementFile file(path);
  ASSERT_EQ(file.Problem(), "");
  std::filesystem::create_directories(path + "/inside");
  EXPECT_EQ(file.Store("new"), "it is a folder, not a regular file");
  EXPECT_TRUE(std::filesystem::is_directory(path + "/inside"));
  EXPECT_EQ(Names(folder.Path()), std::set<std::string>{"out.hex"});
}

}  // namespace
}  // namespace lumo
