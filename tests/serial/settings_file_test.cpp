/*
 * Checks where the settings file is placed and how IniSettingsFile reads and saves it. The path
 * tests feed made-up environments to the path function, apart from one that asks for the real
 * user's path. The other tests work on real files in a temporary folder owned by the fixture: a
 * test may first lay down a file, link or folder at path_, then saves through Write and looks at
 * the result through Read or on the disk. Read gives an empty string for what it cannot find,
 * while Write reports failure by its return value and an error text.
 */
#include "serial/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/temp_folder.h"

namespace lumo {
namespace {

using testing::TempFolder;

TEST(SettingsPathTest, FollowsEachPlatformsConfigLocation) {
  struct Case {
    Platform platform;
    std::map<std::string, std::string> environment;
    std::string expected;
  };
  // With no LOCALAPPDATA the program's own folder is used, without a Lumoloader subfolder. A
  // relative XDG_CONFIG_HOME is passed over in favour of HOME, and a trailing slash on HOME is not
  // doubled: "/home/ann/" still gives "/home/ann/.config/Lumoloader". On macOS XDG_CONFIG_HOME has
  // no effect even when it is set.
  const Case cases[] = {
      {Platform::kWindows,
       {{"LOCALAPPDATA", "C:\\Users\\ann\\AppData\\Local"}},
       "C:\\Users\\ann\\AppData\\Local\\Lumoloader\\Lumoloader.cfg"},
      {Platform::kWindows, {}, "C:\\Tools\\Lumoloader.cfg"},  // beside the program
      {Platform::kLinux,
       {{"XDG_CONFIG_HOME", "/srv/cfg"}, {"HOME", "/home/ann"}},
       "/srv/cfg/Lumoloader/Lumoloader.cfg"},
      {Platform::kLinux, {{"HOME", "/home/ann"}}, "/home/ann/.config/Lumoloader/Lumoloader.cfg"},
      {Platform::kLinux,
       {{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/home/ann/"}},
       "/home/ann/.config/Lumoloader/Lumoloader.cfg"},
      {Platform::kMacOS,
       {{"HOME", "/Users/ann"}, {"XDG_CONFIG_HOME", "/x"}},
       "/Users/ann/Library/Application Support/Lumoloader/Lumoloader.cfg"},
  };
  for (const auto& c : cases) {
    // Takes the place of the real environment, so the results do not depend on the machine. A
    // missing variable is nullopt, not an empty string.
    auto lookup = [&](const char* name) -> std::optional<std::string> {
      auto found = c.environment.find(name);
      if (found == c.environment.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(SettingsPathFor(c.platform, lookup, "C:\\Tools"), c.expected);
  }
}

TEST(SettingsPathTest, DefaultIsUnderThisUsersConfigFolder) {
  const std::string path = DefaultSettingsPath();
  // The expected ending is 26 characters long. A shorter path is compared whole, because
  // subtracting 26 from its unsigned size would wrap and make substr throw.
  EXPECT_EQ(path.size() > 26 ? path.substr(path.size() - 26) : path, "/Lumoloader/Lumoloader.cfg");
}

class SettingsFileTest : public ::testing::Test {
 protected:
  // Must stay declared before path_, whose initializer uses it: members are built in the order of
  // declaration.
  TempFolder folder_;
  // The Lumoloader folder does not exist at the start, so a test that lays something there must
  // create it first.
  std::string path_ = folder_ / "Lumoloader/Lumoloader.cfg";
};

TEST_F(SettingsFileTest, WritesCreateTheFolderAndReadBack) {
  IniSettingsFile file(path_);
  EXPECT_EQ(file.Read("Application", "ComPort"), "");
  std::string error;
  ASSERT_TRUE(file.Write("Application", "ComPort", "COM3", &error)) << error;
  ASSERT_TRUE(file.Write("Application", "BaudRate", "57600", &error)) << error;
  EXPECT_EQ(file.Read("Application", "ComPort"), "COM3");
  EXPECT_EQ(file.Read("Application", "BaudRate"), "57600");
  EXPECT_EQ(file.Read("Application", "Other"), "");
  EXPECT_EQ(file.Read("Elsewhere", "ComPort"), "");
  // Only the file itself is left in the folder: no temporary files.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(folder_ / "Lumoloader")) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(SettingsFileTest, WriteKeepsWhatElseTheUserPutInTheFile) {
  std::filesystem::create_directories(folder_ / "Lumoloader");
  TempFolder::WriteFile(path_,
                        "; my settings\n[Application]\nComPort=COM1\nTheme=dark\n\n"
                        "[Mine]\nnote=keep me\n");
  ::chmod(path_.c_str(), 0600);
  IniSettingsFile file(path_);
  std::string error;
  ASSERT_TRUE(file.Write("Application", "ComPort", "COM9", &error)) << error;

  const std::string text = TempFolder::ReadFile(path_);
  // Read cannot show a comment line, so the raw text is searched for it.
  EXPECT_NE(text.find("; my settings"), std::string::npos) << text;
  EXPECT_EQ(file.Read("Application", "ComPort"), "COM9");
  EXPECT_EQ(file.Read("Application", "Theme"), "dark");
  EXPECT_EQ(file.Read("Mine", "note"), "keep me");
  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  // If a save put a new file in place of the old one with default permissions, an owner-only file
  // would become readable by others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SettingsFileTest, LinkedFileIsWrittenWhereItLies) {
  std::filesystem::create_directories(folder_ / "Lumoloader");
  std::filesystem::create_directories(folder_ / "dotfiles");
  TempFolder::WriteFile(folder_ / "dotfiles/lumo.cfg", "[Application]\nComPort=COM1\n");
  std::filesystem::create_symlink(folder_ / "dotfiles/lumo.cfg", path_);
  IniSettingsFile file(path_);
  std::string error;
  ASSERT_TRUE(file.Write("Application", "ComPort", "COM2", &error)) << error;
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
  // Reads the target by its own name, which shows that the new value reached the linked file and
  // not a copy beside the link.
  EXPECT_EQ(IniSettingsFile(folder_ / "dotfiles/lumo.cfg").Read("Application", "ComPort"), "COM2");
}

TEST_F(SettingsFileTest, ValuesAreKeptLetterForLetter) {
  IniSettingsFile file(path_);
  std::string error;
  // INI dialects often treat ';' and '#' as the start of a comment and '=' as the separator, so a
  // value holding them must still come back whole.
  for (const std::string value : {"/dev/serial/by-id/usb-FTDI_A1-if00", "a;b # c=d"}) {
    ASSERT_TRUE(file.Write("Application", "ComPort", value, &error)) << error;
    EXPECT_EQ(file.Read("Application", "ComPort"), value);
  }
}

TEST_F(SettingsFileTest, MalformedOrBinaryFilesReadWithoutHarm) {
  std::filesystem::create_directories(folder_ / "Lumoloader");
  std::string binary;
  // Since 131 is odd, 256 steps in a row give every byte value once; the 4096 bytes hold each
  // value 16 times and begin 7, 138, 13.
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 131 + 7) % 256));
  // The length 31 carries the second text past its zero byte to the end of "junk"; built from the
  // bare literal, it would end at COM2.
  const std::string files[] = {
      binary,
      std::string("[Application]\nComPort=COM2\0junk\n", 31),
      "[Application\nComPort=COM2\n",
      "=\n[]\n[[[\n==x\nBaudRate\n",
      "\xef\xbb\xbf[Application]\r\nComPort=COM4\r\n",
      std::string(100000, '['),
  };
  for (const auto& text : files) {
    TempFolder::WriteFile(path_, text);
    IniSettingsFile file(path_);
    file.Read("Application", "ComPort");  // any text, no crash
    std::string error;
    EXPECT_TRUE(file.Write("Application", "BaudRate", "9600", &error)) << error;
    EXPECT_EQ(file.Read("Application", "BaudRate"), "9600");
  }
  // Later rounds of the loop have overwritten this text, so it is laid down again. The byte-order
  // mark must not hide the section, nor the '\r' stay on the value.
  TempFolder::WriteFile(path_, "\xef\xbb\xbf[Application]\r\nComPort=COM4\r\n");
  EXPECT_EQ(IniSettingsFile(path_).Read("Application", "ComPort"), "COM4");
}

TEST_F(SettingsFileTest, UnreadableFileIsNotOverwritten) {
  // A folder where the file should be: it cannot be read, so writing would
  // throw away whatever it holds.
  std::filesystem::create_directories(path_ + "/inside");
  IniSettingsFile file(path_);
  // Read has no way to report an error, so an unreadable file looks like a missing key; only Write
  // tells the two apart.
  EXPECT_EQ(file.Read("Application", "ComPort"), "");
  std::string error;
  EXPECT_FALSE(file.Write("Application", "ComPort", "COM1", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(std::filesystem::is_directory(path_ + "/inside"));
}

}  // namespace
}  // namespace lumo
