// --log-dir's files: names made of the port and the time, always new files,
// and the log in the saved log's form.
#include "cli/log_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace lumo::cli {
namespace {

using testing::TempFolder;

std::tm When() {
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 5;
  when.tm_hour = 9;
  when.tm_min = 7;
  when.tm_sec = 3;
  return when;
}

TEST(LogDirTest, NamesComeFromThePortMadeSafeAndTheTime) {
  const std::pair<const char*, const char*> cases[] = {
      {"/dev/ttyUSB0", "_dev_ttyUSB0"},
      {"/dev/serial/by-id/usb-FTDI:1", "_dev_serial_by-id_usb-FTDI_1"},
      {"\\\\.\\COM12", "__._COM12"},
      {"COM5", "COM5"},
      {"Autosearch", "Autosearch"},
  };
  for (const auto& [port, safe] : cases) EXPECT_EQ(SafeFileName(port), safe) << port;
  EXPECT_EQ(LogFileStem("/dev/ttyUSB0", When()), "_dev_ttyUSB0_2026-12-05_09-07-03");
}

// A second run of the port in the same second gets files of its own; the
// log is written in the saved log's form, a line's CR LF making two rows.
TEST(LogDirTest, EachRunGetsNewFilesWrittenAsItGoes) {
  TempFolder dir;
  std::vector<std::string> told;
  auto tell = [&told](const std::string& line) { told.push_back(line); };
  RunLogFiles first(tell), second(tell);
  ASSERT_EQ(first.Create(dir.Path(), "/dev/ttyUSB0", When(), true), "");
  ASSERT_EQ(second.Create(dir.Path(), "/dev/ttyUSB0", When(), false), "");
  const std::filesystem::path folder = dir.Path();
  EXPECT_EQ(first.LogPath(), folder / "_dev_ttyUSB0_2026-12-05_09-07-03.txt");
  EXPECT_EQ(first.JsonPath(), folder / "_dev_ttyUSB0_2026-12-05_09-07-03.jsonl");
  EXPECT_EQ(second.LogPath(), folder / "_dev_ttyUSB0_2026-12-05_09-07-03-2.txt");
  EXPECT_EQ(second.JsonPath(), "");

  first.LogLine("Validating: \r\nsample.hex");
  first.LogLine(" ");
  first.JsonLine("{\"event\":\"result\"}\n");
  EXPECT_EQ(TempFolder::ReadFile(first.LogPath()), "Validating: \r\nsample.hex\r\n \r\n");
  EXPECT_EQ(TempFolder::ReadFile(first.JsonPath()), "{\"event\":\"result\"}\n");
  EXPECT_TRUE(told.empty());

  second.Discard();
  EXPECT_FALSE(std::filesystem::exists(second.LogPath()));
}

TEST(LogDirTest, AFolderThatCannotTakeTheFilesIsRefused) {
  TempFolder dir;
  TempFolder::WriteFile(dir / "file", "");
  const std::pair<std::string, std::string> cases[] = {
      {dir / "missing", "cannot write the log into " + dir / "missing" + ": it does not exist"},
      {dir / "file", "cannot write the log into " + dir / "file" + ": it is not a folder"},
  };
  for (const auto& [folder, why] : cases) {
    RunLogFiles files([](const std::string&) {});
    EXPECT_EQ(files.Create(folder, "COM5", When(), false), why);
  }
}

}  // namespace
}  // namespace lumo::cli
