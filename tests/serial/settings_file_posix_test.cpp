// The settings save where only a POSIX system can set the scene: a write the
// system stops half way, and the file's permissions.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "serial/settings_file.h"
#include "support/temp_folder.h"

namespace lumo {
namespace {

using testing::TempFolder;

class SettingsFilePosixTest : public ::testing::Test {
 protected:
  TempFolder folder_;
  std::string path_ = folder_ / "Lumoloader/Lumoloader.cfg";
};

TEST_F(SettingsFilePosixTest, WriteFailingPartWayLeavesTheFileAndNoTemporaryFile) {
  std::filesystem::create_directories(folder_ / "Lumoloader");
  const std::string before = "[Application]\nComPort=COM1\n" + std::string(8000, ';') + "\n";
  TempFolder::WriteFile(path_, before);
  // The process may write no file past 4 KiB: the new text stops half way.
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit limit = old_limit;
  limit.rlim_cur = 4096;
  auto old_signal = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  std::string error;
  const bool saved = IniSettingsFile(path_).Write("Application", "ComPort", "COM9", &error);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_signal);

  EXPECT_FALSE(saved);
  EXPECT_EQ(error.rfind("The settings could not be saved to " + path_ + ": ", 0), 0u) << error;
  EXPECT_EQ(TempFolder::ReadFile(path_), before);
  EXPECT_EQ(TempFolder::Entries(folder_ / "Lumoloader"), 1);
}

TEST_F(SettingsFilePosixTest, SaveKeepsTheFilesPermissions) {
  std::filesystem::create_directories(folder_ / "Lumoloader");
  TempFolder::WriteFile(path_, "[Application]\nComPort=COM1\n");
  ASSERT_EQ(::chmod(path_.c_str(), 0600), 0);
  std::string error;
  ASSERT_TRUE(IniSettingsFile(path_).Write("Application", "ComPort", "COM9", &error)) << error;
  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace lumo
