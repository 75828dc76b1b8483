// lumoloader-cli installed without lumoloader-check-version (Debian's
// lumoloader-cli package without lumoloader): --check-version names the
// package that brings it instead of a bare "No such file".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace lumo::cli {
namespace {

TEST(CheckVersionAlone, NamesThePackageThatBringsTheCheck) {
  lumo::testing::TempFolder folder;
  const std::string cli = folder / "lumoloader-cli";
  std::filesystem::copy_file(LUMO_CLI_PATH, cli);
  ::chmod(cli.c_str(), 0755);

  lumo::testing::ChildOptions options;
  options.env = {"XDG_CONFIG_HOME=" + folder.Path(), "HOME=" + folder.Path()};
  lumo::testing::ChildProcess run({cli, "--check-version"}, options);
  EXPECT_EQ(run.Wait(), 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "lumoloader-cli: --check-version needs " + folder.Path() +
                         "/lumoloader-check-version, which is not installed; it comes with "
                         "the window's package: apt install lumoloader\n");
}

}  // namespace
}  // namespace lumo::cli
