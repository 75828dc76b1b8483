// The settings save where only a POSIX system can set the scene: a write the
// system stops half way, the file's permissions, a FIFO in the file's place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "settings/settings_file.h"
#include "support/child_process.h"
#include "support/full_disk.h"
#include "support/odd_paths.h"
#include "support/temp_folder.h"

namespace lumo {
namespace {

using testing::FileSizeLimit;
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
  std::string error;
  bool saved = false;
  {
    FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.Ok());
    saved = IniSettingsFile(path_).Write("Application", "ComPort", "COM9", &error);
  }

  EXPECT_FALSE(saved);
  EXPECT_EQ(error.rfind("The settings could not be saved to " + path_ + ": ", 0), 0u) << error;
  EXPECT_EQ(TempFolder::ReadFile(path_), before);
  EXPECT_EQ(TempFolder::Entries(folder_ / "Lumoloader"), 2);  // the file and its lock file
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

// A link planted in the lock file's place is neither followed nor replaced:
// the save is refused and names the lock file.
TEST_F(SettingsFilePosixTest, LinkInTheLockFilesPlaceRefusesTheSave) {
  std::filesystem::create_directories(folder_ / "Lumoloader");
  const std::string before = "[Application]\nComPort=COM1\n";
  TempFolder::WriteFile(path_, before);
  TempFolder::WriteFile(folder_ / "elsewhere", "a file of the user's\n");
  std::filesystem::create_symlink(folder_ / "elsewhere", path_ + ".lock");
  std::string error;
  EXPECT_FALSE(IniSettingsFile(path_).Write("Application", "ComPort", "COM9", &error));
  EXPECT_EQ(error, "The settings could not be saved to " + path_ + ": its lock file " + path_ +
                       ".lock cannot be opened (" + std::strerror(ELOOP) + ").");
  EXPECT_EQ(TempFolder::ReadFile(path_), before);
  EXPECT_EQ(TempFolder::ReadFile(folder_ / "elsewhere"), "a file of the user's\n");
  EXPECT_TRUE(std::filesystem::is_symlink(path_ + ".lock"));
}

// What `work` returns when run by a user the file's permissions apply to:
// here, or, when the tests run as root (whom no permission stops), in a
// child process that has become "nobody".
std::string AsOrdinaryUser(const std::function<std::string()>& work) {
  if (::geteuid() != 0) return work();
  const testing::ForkedRun run = testing::RunForked([&] {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
    return work();
  });
  return WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0 ? run.text : "<the child failed>";
}

TEST_F(SettingsFilePosixTest, FileWithoutReadPermissionGivesTheDefaultsAndOneLine) {
  std::filesystem::create_directories(folder_ / "Lumoloader");
  const std::string before = "[Application]\nComPort=COM1\n";
  TempFolder::WriteFile(path_, before);
  ASSERT_EQ(::chmod(path_.c_str(), 0200), 0);
  // The lock file is the user's to open, as it would be after any save.
  TempFolder::WriteFile(path_ + ".lock", "");
  ASSERT_EQ(::chmod((path_ + ".lock").c_str(), 0666), 0);
  ASSERT_EQ(::chmod((folder_ / "Lumoloader").c_str(), 0777), 0);
  const std::string seen = AsOrdinaryUser([this] {
    IniSettingsFile file(path_);
    std::string seen = file.Read("Application", "ComPort");
    seen += "|" + file.TakeReadProblem();
    file.Read("Application", "BaudRate");
    seen += "|" + file.TakeReadProblem();
    std::string error;
    seen += file.Write("Application", "ComPort", "COM9", &error) ? "|saved" : "|" + error;
    return seen;
  });
  EXPECT_EQ(seen, "|The settings file " + path_ +
                      " cannot be read (Permission denied): the default settings are used.|"
                      "|The settings could not be saved to " +
                      path_ + ": Permission denied.");
  // Readable again to see it unchanged (a test run by an ordinary user
  // cannot read it either).
  ASSERT_EQ(::chmod(path_.c_str(), 0600), 0);
  EXPECT_EQ(TempFolder::ReadFile(path_), before);
}

// A FIFO in the file's place is neither waited on nor replaced: the defaults
// are used, said once, and a save is refused.
TEST_F(SettingsFilePosixTest, AFifoInTheFilesPlaceGivesTheDefaultsAndIsKept) {
  std::filesystem::create_directories(folder_ / "Lumoloader");
  testing::BoundedFifo fifo(path_);
  ASSERT_TRUE(fifo.Ok());
  IniSettingsFile file(path_);
  EXPECT_EQ(file.Read("Application", "ComPort"), "");
  EXPECT_EQ(file.TakeReadProblem(), "The settings file " + path_ +
                                        " cannot be read (it is not a regular file): the default "
                                        "settings are used.");
  file.Read("Application", "BaudRate");
  EXPECT_EQ(file.TakeReadProblem(), "");
  std::string error;
  EXPECT_FALSE(file.Write("Application", "ComPort", "COM9", &error));
  EXPECT_EQ(error, "The settings could not be saved to " + path_ + ": it is not a regular file.");
  EXPECT_TRUE(std::filesystem::is_fifo(path_));
  EXPECT_FALSE(fifo.Fired());
}

}  // namespace
}  // namespace lumo
