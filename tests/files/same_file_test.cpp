// Two names of one file: spellings, links, and letter case where the
// system's folders ignore it (Windows).
#include "files/same_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_folder.h"

namespace lumo {
namespace {

using testing::TempFolder;

TEST(SameFileTest, NamesOfOneFile) {
  TempFolder folder;
  std::filesystem::create_directories(folder / "sub");
  TempFolder::WriteFile(folder / "fw.hex", "x");
#ifdef _WIN32
  constexpr bool kLetterCaseIgnored = true;
#else
  constexpr bool kLetterCaseIgnored = false;
#endif
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {folder / "fw.hex", folder / "sub/../fw.hex", true},
      {folder / "fw.hex", folder / "./fw.hex", true},
      {folder / "new.hex", folder / "sub/../new.hex", true},  // still to be made
      {folder / "new.hex", folder / "other.hex", false},
      {folder / "fw.hex", folder / "new.hex", false},
      // Windows: one file, made or still to be made.
      {folder / "RD1.HEX", folder / "rd1.hex", kLetterCaseIgnored},
      {folder / "FW.hex", folder / "fw.hex", kLetterCaseIgnored},
      {folder / "SUB/x.hex", folder / "sub/X.HEX", kLetterCaseIgnored},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameFile(c.a, c.b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(SameFile(c.b, c.a), c.same) << c.b << " " << c.a;
  }
}

}  // namespace
}  // namespace lumo
