// The line for a port the user may not open names the port, the group that
// owns it and how to join it.
#include "serial/port_access.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/temp_folder.h"

namespace lumo {
namespace {

using testing::TempFolder;

TEST(PortAccessHint, NamesThePortAndTheGroupThatOwnsIt) {
  TempFolder folder;
  std::string node = folder / "ttyUSB7";
  TempFolder::WriteFile(node, "");
  struct stat info {};
  ASSERT_EQ(::stat(node.c_str(), &info), 0);
  const group* owner = ::getgrgid(info.st_gid);
  ASSERT_NE(owner, nullptr);
  std::string group = owner->gr_name;

  EXPECT_EQ(PortAccessHint(node),
            "Permission denied on " + node + ": add your user to the group \"" + group +
                "\" (sudo usermod -aG " + group + " $USER), then log out and in again.");
  // A node that cannot be looked at falls back to the usual serial group.
  EXPECT_NE(PortAccessHint("/nonexistent/ttyUSB0").find("\"dialout\""), std::string::npos);
}

}  // namespace
}  // namespace lumo
