// Two programs saving the settings file at the same time, as the window and
// the command-line tool may: each save reads the file, changes its line and
// replaces the file, and without taking turns one program's replace drops
// what the other has just saved. Two processes (this test program run again
// for one disabled test each) save 300 keys each into one file; every key
// must be there at the end. Portable, so the Windows build runs it under
// Wine with LockFileEx.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "settings/settings_file.h"
#include "support/temp_folder.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace lumo {
namespace {

using testing::TempFolder;

constexpr int kSaves = 300;
constexpr char kPathVariable[] = "LUMO_TEST_SETTINGS_SAVER_FILE";

std::string ThisProgram() {
#ifdef _WIN32
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, n);
#else
  return std::filesystem::read_symlink("/proc/self/exe").string();
#endif
}

// This program again, running only the saver named `test`, its output into
// the file `output`; its exit status.
int RunSaver(const std::string& test, const std::string& output) {
  const std::string arguments =
      " --gtest_also_run_disabled_tests --gtest_brief=1"
      " --gtest_filter=SettingsSaver.DISABLED_" +
      test + " >\"" + output + "\" 2>&1";
#ifdef _WIN32
  // cmd.exe drops the outer quotes of a line that starts with one.
  return std::system(("\"\"" + ThisProgram() + "\"" + arguments + "\"").c_str());
#else
  return std::system(("'" + ThisProgram() + "'" + arguments).c_str());
#endif
}

void SaveKeys(const std::string& prefix) {
  const char* path = std::getenv(kPathVariable);
  ASSERT_NE(path, nullptr) << "only run by SettingsFileConcurrency";
  IniSettingsFile file(path);
  for (int i = 1; i <= kSaves; ++i) {
    std::string error;
    ASSERT_TRUE(file.Write("Application", prefix + std::to_string(i), std::to_string(i), &error))
        << error;
  }
}

TEST(SettingsSaver, DISABLED_First) { SaveKeys("First"); }
TEST(SettingsSaver, DISABLED_Second) { SaveKeys("Second"); }

TEST(SettingsFileConcurrency, TwoProgramsSavingAtOnceLoseNothing) {
  TempFolder folder;
  const std::string path = folder / "Lumoloader/Lumoloader.cfg";
#ifdef _WIN32
  ASSERT_EQ(_putenv_s(kPathVariable, path.c_str()), 0);
#else
  ASSERT_EQ(::setenv(kPathVariable, path.c_str(), 1), 0);
#endif
  int first = -1;
  int second = -1;
  const std::string first_output = folder / "first.txt";
  const std::string second_output = folder / "second.txt";
  std::thread first_saver([&] { first = RunSaver("First", first_output); });
  std::thread second_saver([&] { second = RunSaver("Second", second_output); });
  first_saver.join();
  second_saver.join();
  EXPECT_EQ(first, 0) << TempFolder::ReadFile(first_output);
  EXPECT_EQ(second, 0) << TempFolder::ReadFile(second_output);

  IniSettingsFile file(path);
  int lost = 0;
  for (const std::string prefix : {"First", "Second"}) {
    for (int i = 1; i <= kSaves; ++i) {
      if (file.Read("Application", prefix + std::to_string(i)) != std::to_string(i)) ++lost;
    }
  }
  EXPECT_EQ(lost, 0) << "of " << 2 * kSaves << " saves";
}

}  // namespace
}  // namespace lumo
