/*
 * Checks where the settings file is placed on each platform and how IniSettingsFile reads and
 * edits it on a real disk. The fixture gives the file tests a temporary folder; a test typically
 * puts raw bytes at the path, acts through an IniSettingsFile, then compares the bytes left on
 * disk and the values read back. A save has two accepted outcomes: the key's line is set, with its
 * section added if needed, or the file stays as it was and a reason is returned. Reading is more
 * lenient: it follows links and accepts malformed text, and a file that is too large or unreadable
 * is reported once through TakeReadProblem.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>

#include "settings/ini_edit.h"
#include "support/settings_save_check.h"
#include "support/temp_folder.h"

namespace lumo {
namespace {

using testing::TempFolder;

// Each case is a platform, the variables it sees and the full path that must result. The cases
// also fix the fallbacks: a relative XDG_CONFIG_HOME is passed over in favour of HOME, a HOME
// ending in a slash does not give a double slash, and macOS takes no notice of XDG_CONFIG_HOME.
TEST(SettingsPathTest, FollowsEachPlatformsConfigLocation) {
  struct Case {
    Platform platform;
    std::map<std::string, std::string> environment;
    std::string expected;
  };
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
    // Stands in for the process environment, so the result does not depend on the machine running
    // the test. A name absent from the map gives nullopt, which is how an unset variable is told
    // from one set to an empty string.
    auto lookup = [&](const char* name) -> std::optional<std::string> {
      auto found = c.environment.find(name);
      if (found == c.environment.end()) return std::nullopt;
      return found->second;
    };
    // The last argument is the program's own folder; of these cases only Windows without
    // LOCALAPPDATA uses it, giving C:\Tools\Lumoloader.cfg.
    EXPECT_EQ(SettingsPathFor(c.platform, lookup, "C:\\Tools"), c.expected);
  }
}

// Uses the real environment, so only the last two parts of the path can be compared; what comes
// before them differs from user to user.
TEST(SettingsPathTest, DefaultIsUnderThisUsersConfigFolder) {
  const std::filesystem::path path = DefaultSettingsPath();
  EXPECT_EQ(path.filename(), "Lumoloader.cfg");
  EXPECT_EQ(path.parent_path().filename(), "Lumoloader");
}

// GoogleTest builds a new fixture object for each test, so no test sees files left by another. The
// Lumoloader folder inside folder_ is not created here: the first test needs it missing, and tests
// that place a file themselves create it first.
class SettingsFileTest : public ::testing::Test {
 protected:
  TempFolder folder_;
  // Built from folder_, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  std::string path_ = folder_ / "Lumoloader/Lumoloader.cfg";
};

TEST_F(SettingsFileTest, WritesCreateTheFolderAndReadBack) {
  IniSettingsFile file(path_);
  // Neither the file nor its folder exists yet, and that reads as an empty value. The first Write
  // below then has to create both.
  EXPECT_EQ(file.Read("Application", "ComPort"), "");
  std::string error;
  ASSERT_TRUE(file.Write("Application", "ComPort", "COM3", &error)) << error;
  ASSERT_TRUE(file.Write("Application", "BaudRate", "57600", &error)) << error;
  EXPECT_EQ(file.Read("Application", "ComPort"), "COM3");
  EXPECT_EQ(file.Read("Application", "BaudRate"), "57600");
  EXPECT_EQ(file.Read("Application", "Other"), "");
  EXPECT_EQ(file.Read("Elsewhere", "ComPort"), "");
  // Only the file and the lock file the saves take turns by are left in the
  // folder: no temporary files.
  EXPECT_EQ(testing::Names(folder_ / "Lumoloader"),
            (std::set<std::string>{"Lumoloader.cfg", "Lumoloader.cfg.lock"}));
}

// Compares whole files byte for byte, so a changed line end, space, comment or byte order mark
// fails as surely as a wrong value. The value saved is COM9 in each case, even under BaudRate.
TEST_F(SettingsFileTest, SaveChangesOnlyTheLineOfItsKey) {
  struct Case {
    const char* name;
    std::string before;
    const char* key;
    std::string after;
  };
  // In the first case both comport and ComPort match the key, as letter case does not count; only
  // the later line goes from COM2 to COM9, and the earlier COM1 line keeps even its trailing
  // spaces. In the byte order mark case the literal is split after \xbf because the C of ComPort
  // is a hex digit and would be taken into the escape.
  const Case cases[] = {
      {"hand-edited: comments, duplicate keys, odd case, CR LF",
       "; mine\r\n[APPLICATION]\r\ncomport = COM1  \r\nComPort=COM2\r\n\r\n# x\r\n"
       "[Other]\r\nComPort=keep\r\n",
       "ComPort",
       "; mine\r\n[APPLICATION]\r\ncomport = COM1  \r\nComPort=COM9\r\n\r\n# x\r\n"
       "[Other]\r\nComPort=keep\r\n"},
      {"key added after the section's last key, before its comments",
       "[Application]\nComPort=COM2\n; about Other\n[Other]\nBaudRate=1\n", "BaudRate",
       "[Application]\nComPort=COM2\nBaudRate=COM9\n; about Other\n[Other]\nBaudRate=1\n"},
      {"the section's last block takes the key", "[Application]\n[Other]\n[ application ] ; b\n",
       "ComPort", "[Application]\n[Other]\n[ application ] ; b\nComPort=COM9\n"},
      {"section added at the end, after a last line without its end", "x=1\n[Mine]\nnote=x",
       "ComPort", "x=1\n[Mine]\nnote=x\n\n[Application]\nComPort=COM9\n"},
      {"keys before any section are not the section's",
       "\xef\xbb\xbf"
       "ComPort=COM1\n\n",
       "ComPort",
       "\xef\xbb\xbf"
       "ComPort=COM1\n\n[Application]\nComPort=COM9\n"},
      {"empty value, non-ASCII comment", "# Einstellungen f\xc3\xbcr COM\n[Application]\nComPort=",
       "ComPort", "# Einstellungen f\xc3\xbcr COM\n[Application]\nComPort=COM9"},
      {"key added with the file's own line end", "[Application]\r\nComPort=COM2\r\n", "BaudRate",
       "[Application]\r\nComPort=COM2\r\nBaudRate=COM9\r\n"},
  };
  std::filesystem::create_directories(folder_ / "Lumoloader");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder::WriteFile(path_, c.before);
    IniSettingsFile file(path_);
    std::string error;
    ASSERT_TRUE(file.Write("Application", c.key, "COM9", &error)) << error;
    EXPECT_EQ(TempFolder::ReadFile(path_), c.after);
    // Read must pick the same line that Write changed. With duplicate keys that is the last one: a
    // reader taking the first would return COM1 here.
    EXPECT_EQ(file.Read("Application", c.key), "COM9");
  }
}

TEST_F(SettingsFileTest, FileThatIsNotPlainlySettingsIsNeverRewritten) {
  std::filesystem::create_directories(folder_ / "Lumoloader");
  std::string binary;
  // 131 is odd, so the expression runs through all 256 byte values before repeating: 7, 138, 13
  // and so on. The 4096 bytes hold each value 16 times, zero and invalid UTF-8 included, and are
  // the same on each run.
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 131 + 7) % 256));
  // A system account file, as a link in the settings file's place may reach.
  const std::string accounts =
      "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n";
  std::string large = "[Application]\nComPort=COM1\n";
  // Pads with semicolons to 1,048,577 bytes, one more than 1 MiB. The padding forms a single long
  // comment line, so the text is otherwise well-formed and only its size can be the reason for the
  // refusal.
  large.resize(1024 * 1024 + 1, ';');
  struct Case {
    const char* name;
    std::string text;
    const char* link_to;  // the settings file is a link to a file with the text
    const char* reason;
  };
  // The zero byte case passes an explicit length, since a string built from the bare literal would
  // end at the zero and lose the junk behind it.
  const Case cases[] = {
      {"link to an account file", accounts, "passwd", "it is a symbolic link"},
      {"link to a valid settings file", "[Application]\nComPort=COM1\n", "lumo.cfg",
       "it is a symbolic link"},
      {"binary", binary, nullptr, "it is not a text file"},
      {"zero byte", std::string("[Application]\nComPort=COM2\0junk\n", 31), nullptr,
       "it is not a text file"},
      {"carriage return inside a line", "[Application]\rComPort=COM2\n", nullptr,
       "it is not a text file"},
      {"Latin-1", "; f\xfcr\n", nullptr, "it is not a text file"},
      {"a line of something else", "[Application]\nComPort=COM2\nkeep this\n", nullptr,
       "line 3 is not a section, a key, a comment or a blank line"},
      {"unclosed section", "[Application\nComPort=COM2\n", nullptr,
       "line 1 is not a section, a key, a comment or a blank line"},
      {"key without a name", "[Application]\n = COM2\n", nullptr,
       "line 2 is not a section, a key, a comment or a blank line"},
      {"over 1 MiB", large, nullptr, "it is larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the last case left. If a link stayed here, WriteFile could write through it into
    // that case's target, and create_symlink fails when the name is already taken.
    std::filesystem::remove(path_);
    // The file that really holds the text. Link targets lie in folder_ itself, outside the
    // Lumoloader folder, so they do not disturb the count of entries at the end of the loop.
    const std::string real = c.link_to != nullptr ? folder_ / c.link_to : path_;
    TempFolder::WriteFile(real, c.text);
    if (c.link_to != nullptr) {
      std::error_code error;
      std::filesystem::create_symlink(real, path_, error);
#ifdef _WIN32
      if (error) continue;  // links need privileges on Windows
#endif
      ASSERT_FALSE(error) << error.message();
    }
    IniSettingsFile file(path_);
    std::string error;
    EXPECT_FALSE(file.Write("Application", "BaudRate", "9600", &error));
    EXPECT_EQ(error, "The settings could not be saved to " + path_ + ": " + c.reason + ".");
    EXPECT_EQ(TempFolder::ReadFile(real), c.text);
    // A save that replaced the link by a new regular file would leave the target's text intact and
    // pass the check above, so the link itself is checked too.
    EXPECT_EQ(std::filesystem::is_symlink(path_), c.link_to != nullptr);
    // Reading follows a link all the same.
    if (c.link_to != nullptr && c.text.rfind("[Application]", 0) == 0) {
      // The account file does not begin with the section, so only the link to a valid settings
      // file gets here.
      EXPECT_EQ(IniSettingsFile(path_).Read("Application", "ComPort"), "COM1");
    }
    // With the lock file gone, the settings file or its link must be the one entry left; a second
    // would be a temporary file the refused save forgot. Removing a file that does not exist is no
    // error.
    std::filesystem::remove(path_ + ".lock");
    EXPECT_EQ(TempFolder::Entries(folder_ / "Lumoloader"), 1);
  }
}

TEST_F(SettingsFileTest, FileOver1MiBGivesTheDefaultsAndSaysSoOnce) {
  std::filesystem::create_directories(folder_ / "Lumoloader");
  std::string large = "[Application]\nComPort=COM1\n";
  // The extra bytes are blank lines, so the key near the top is well-formed and is withheld for
  // the file's size alone.
  large.resize(1024 * 1024 + 1, '\n');
  TempFolder::WriteFile(path_, large);
  IniSettingsFile file(path_);
  EXPECT_EQ(file.Read("Application", "ComPort"), "");
  EXPECT_EQ(file.Read("Application", "BaudRate"), "");
  EXPECT_EQ(file.TakeReadProblem(),
            "The settings file " + path_ +
                " is larger than 1 MiB, so it is not read: the default settings are used.");
  // Two reads came before the first TakeReadProblem and gave one message. Taking it clears it, and
  // a further read through the same object does not raise it again.
  file.Read("Application", "ComPort");
  EXPECT_EQ(file.TakeReadProblem(), "");
  large.resize(1024 * 1024);  // exactly 1 MiB is still read
  TempFolder::WriteFile(path_, large);
  EXPECT_EQ(IniSettingsFile(path_).Read("Application", "ComPort"), "COM1");
}

// Files made of every kind of line, well-formed or not: a save either leaves
// the text as it was or changes only one line of the two keys, and what it
// wrote reads back.
TEST_F(SettingsFileTest, SaveEitherRefusesOrChangesOnlyTheKeysLine) {
  const std::string pool[] = {"[Application]",
                              "[application ] ; x",
                              "[Other]",
                              "ComPort=COM1",
                              " baudrate = 4800 ",
                              "comport=",
                              "; c",
                              "# c",
                              "",
                              "  \t",
                              "key=v",
                              "junk",
                              "=x",
                              "[x",
                              "\xff",
                              "f\xc3\xbcr=1",
                              "[]",
                              "\r"};
  // The empty end comes last so that the index drawn below can leave it out: it is allowed on a
  // file's last line only, because elsewhere it would join two pool entries into one line.
  const char* ends[] = {"\n", "\r\n", ""};
  // The C++ standard fixes the numbers mt19937 gives for a seed, so each run builds the same 500
  // files and the count checked at the end does not vary.
  std::mt19937 random(17);
  std::filesystem::create_directories(folder_ / "Lumoloader");
  int edited = 0;
  for (int round = 0; round < 500; ++round) {
    std::string before;
    const unsigned lines = random() % 7;
    for (unsigned n = 0; n < lines; ++n) {
      before += pool[random() % std::size(pool)];
      before += ends[random() % (n + 1 == lines ? 3 : 2)];
    }
    const bool port = random() % 2 == 0;
    const char* key = port ? "ComPort" : "BaudRate";
    const char* other = port ? "BaudRate" : "ComPort";
    // Works on the text in memory. A refusal sets problem and ends the round; an accepted edit is
    // written out below and read back through new IniSettingsFile objects.
    const IniEdit edit = SetIniValue(before, "Application", key, "COM9");
    if (!edit.problem.empty()) continue;
    ++edited;
    SCOPED_TRACE(::testing::PrintToString(before));
    ASSERT_EQ(testing::SaveChangeProblem(before, edit.text), "") << edit.text;
    TempFolder::WriteFile(path_, before);
    // May be empty if the file lacks the other key; the edit must then leave it empty too.
    const std::string other_before = IniSettingsFile(path_).Read("Application", other);
    TempFolder::WriteFile(path_, edit.text);
    EXPECT_EQ(IniSettingsFile(path_).Read("Application", key), "COM9") << edit.text;
    EXPECT_EQ(IniSettingsFile(path_).Read("Application", other), other_before) << edit.text;
  }
  EXPECT_GT(edited, 100);  // the pool gives files that can be edited, not only refusals
}

// A line break inside the value would turn it into two lines, the second setting ComPort to COM2.
// The refusal has to come before the file is created, which is why its absence is checked after
// each value.
TEST_F(SettingsFileTest, ValueThatCannotBeReadBackIsRefused) {
  IniSettingsFile file(path_);
  std::string error;
  for (const std::string value : {"COM1\nComPort=COM2", " COM1", "COM1\t"}) {
    EXPECT_FALSE(file.Write("Application", "ComPort", value, &error));
    EXPECT_FALSE(std::filesystem::exists(path_));
  }
}

// In the second value neither the semicolon nor the # starts a comment, and only the first = of
// the line parts key from value, so the later one stays in the text.
TEST_F(SettingsFileTest, ValuesAreKeptLetterForLetter) {
  IniSettingsFile file(path_);
  std::string error;
  for (const std::string value : {"/dev/serial/by-id/usb-FTDI_A1-if00", "a;b # c=d"}) {
    ASSERT_TRUE(file.Write("Application", "ComPort", value, &error)) << error;
    EXPECT_EQ(file.Read("Application", "ComPort"), value);
  }
}

TEST_F(SettingsFileTest, MalformedOrBinaryFilesReadWithoutHarm) {
  std::filesystem::create_directories(folder_ / "Lumoloader");
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 131 + 7) % 256));
  // What these files give for ComPort is left open; only the well-formed file after the loop, with
  // a byte order mark and CR LF ends, has a value to check.
  const std::string files[] = {
      binary,
      std::string("[Application]\nComPort=COM2\0junk\n", 31),
      "[Application\nComPort=COM2\n",
      "=\n[]\n[[[\n==x\nBaudRate\n",
      std::string(100000, '['),
  };
  for (const auto& text : files) {
    TempFolder::WriteFile(path_, text);
    IniSettingsFile(path_).Read("Application", "ComPort");  // any text, no crash
  }
  TempFolder::WriteFile(path_, "\xef\xbb\xbf[Application]\r\nComPort=COM4\r\n");
  EXPECT_EQ(IniSettingsFile(path_).Read("Application", "ComPort"), "COM4");
}

TEST_F(SettingsFileTest, UnreadableFileIsNotOverwritten) {
  // A folder where the file should be: it cannot be read, so writing would
  // throw away whatever it holds.
  std::filesystem::create_directories(path_ + "/inside");
  IniSettingsFile file(path_);
  EXPECT_EQ(file.Read("Application", "ComPort"), "");
  EXPECT_EQ(file.TakeReadProblem(), "The settings file " + path_ +
                                        " cannot be read (it is a folder): the default "
                                        "settings are used.");
  file.Read("Application", "BaudRate");
  EXPECT_EQ(file.TakeReadProblem(), "");  // said once
  std::string error;
  EXPECT_FALSE(file.Write("Application", "ComPort", "COM1", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(std::filesystem::is_directory(path_ + "/inside"));
}

}  // namespace
}  // namespace lumo
