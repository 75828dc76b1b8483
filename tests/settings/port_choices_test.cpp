/*
 * Exercises the port and speed choices between a real settings file in a temporary folder and the
 * two menus offered to the operator. A PortChoices is built from the settings and a source of
 * candidate ports, and Load then takes over the stored values. From there the tests choose entries
 * by menu index, change the candidates or report a found port, and compare three things that may
 * differ on purpose: the value in use, the marked entry and the text on disk. ParseSpeed is
 * checked apart, without a file.
 */
#include "settings/port_choices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "serial/candidate_ports.h"
#include "settings/settings_file.h"
#include "support/temp_folder.h"

namespace lumo {
namespace {

using testing::TempFolder;

// Gives COM1 to COM100 in order. With Autosearch placed first in the menu, index n is COMn, which
// the tests below rely on for their expected marks.
std::vector<std::string> WindowsPorts() {
  return CandidatePortList(Platform::kWindows, std::nullopt, {});
}

// Indices of the marked entries.
std::vector<std::size_t> Marks(const std::vector<MenuEntry>& menu) {
  // Collects every mark instead of stopping at the first, so a menu with two marks, or with none,
  // fails the comparison too.
  std::vector<std::size_t> marks;
  for (std::size_t i = 0; i < menu.size(); ++i) {
    if (menu[i].checked) marks.push_back(i);
  }
  return marks;
}

// Members are initialised in declaration order: path_ is built from folder_ and file_ from path_,
// so the three must stay in this order.
class PortChoicesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.Path().empty()); }

  // Creates the settings folder first. A test that doesn't call this starts with neither folder
  // nor file.
  void Store(const std::string& text) {
    std::filesystem::create_directories(folder_ / "Lumoloader");
    TempFolder::WriteFile(path_, text);
  }

  TempFolder folder_;
  std::string path_ = folder_ / "Lumoloader/Lumoloader.cfg";
  IniSettingsFile file_{path_};
};

TEST_F(PortChoicesTest, FirstStartUsesTheDefaultsAndCreatesNoFile) {
  PortChoices choices(file_, WindowsPorts());
  choices.Load();

  EXPECT_EQ(choices.ComPort(), "Autosearch");
  EXPECT_EQ(choices.BaudRate(), "115200");
  // 101 entries: Autosearch and the hundred COM ports.
  ASSERT_EQ(choices.PortMenu().size(), 101u);
  EXPECT_EQ(choices.PortMenu()[0].caption, "Autosearch");
  EXPECT_EQ(choices.PortMenu()[1].caption, "COM1");
  EXPECT_EQ(choices.PortMenu()[100].caption, "COM100");
  EXPECT_EQ(Marks(choices.PortMenu()), std::vector<std::size_t>{0});

  std::vector<std::string> speeds;
  for (const auto& entry : choices.SpeedMenu()) speeds.push_back(entry.caption);
  EXPECT_EQ(speeds, (std::vector<std::string>{"9600", "19200", "38400", "57600", "115200"}));
  EXPECT_EQ(Marks(choices.SpeedMenu()), std::vector<std::size_t>{4});

  // Even the folder must be absent, so loading defaults leaves nothing behind on disk.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "Lumoloader"));
}

// The stored text must equal a menu entry exactly: a different case (com3), a leading zero (COM03)
// or a number past the list (COM101) falls back to Autosearch.
TEST_F(PortChoicesTest, StoredPortIsKeptOnlyWhenTheMenuOffersIt) {
  struct Case {
    const char* stored;
    const char* loaded;
    std::size_t marked;
  };
  const Case cases[] = {
      {"COM100", "COM100", 100},       {"COM1", "COM1", 1},
      {"COM101", "Autosearch", 0},     {"com3", "Autosearch", 0},
      {"COM03", "Autosearch", 0},      {"/dev/ttyUSB0", "Autosearch", 0},
      {"Autosearch", "Autosearch", 0}, {"", "Autosearch", 0},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("[Application]\nComPort=") + c.stored + "\n";
    Store(text);
    PortChoices choices(file_, WindowsPorts());
    choices.Load();
    EXPECT_EQ(choices.ComPort(), c.loaded) << c.stored;
    EXPECT_EQ(Marks(choices.PortMenu()), std::vector<std::size_t>{c.marked}) << c.stored;
    // The fallback holds in memory; the file still has the stored text, even one that was not
    // accepted.
    EXPECT_EQ(TempFolder::ReadFile(path_), text) << "loading wrote to the file";
  }
}

// Unlike a port, a speed missing from the menu is kept: 4800 is used with no entry marked. Text
// that is no number stays as BaudRate() while Speed() is empty, and an empty value counts as
// unset, giving 115200.
TEST_F(PortChoicesTest, StoredSpeedIsUsedAsItIsAndMarkedOnlyWhenOffered) {
  struct Case {
    const char* stored;
    const char* loaded;
    std::optional<int> speed;
    std::vector<std::size_t> marks;
  };
  const Case cases[] = {
      {"9600", "9600", 9600, {0}}, {"57600", "57600", 57600, {3}},
      {"4800", "4800", 4800, {}},
      {"fast", "fast", std::nullopt, {}},  // the run says so at the connection
      {"", "115200", 115200, {4}},
  };
  for (const auto& c : cases) {
    Store(std::string("[Application]\nBaudRate=") + c.stored + "\n");
    PortChoices choices(file_, WindowsPorts());
    choices.Load();
    EXPECT_EQ(choices.BaudRate(), c.loaded) << c.stored;
    EXPECT_EQ(choices.Speed(), c.speed) << c.stored;
    EXPECT_EQ(Marks(choices.SpeedMenu()), c.marks) << c.stored;
  }
}

// The settings file's text and --baud's are read the same way: decimal
// digits only, above 0, within int.
TEST(ParseSpeedTest, APositiveDecimalNumberOrNothing) {
  // The whole text must be digits, so a trailing space, a sign or a hex prefix refuses it.
  // 99999999999 is all digits but exceeds a 32-bit int, and gives nothing instead of a wrapped
  // value.
  const struct {
    const char* text;
    std::optional<int> speed;
  } cases[] = {{"4800", 4800},           {"115200", 115200},        {"0", std::nullopt},
               {"fast", std::nullopt},   {"115200 ", std::nullopt}, {"-9600", std::nullopt},
               {"0x2580", std::nullopt}, {"99999999999", std::nullopt}, {"", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(ParseSpeed(c.text), c.speed) << '"' << c.text << '"';
}

TEST_F(PortChoicesTest, ChoosingMovesTheMarkAndWritesThroughAtOnce) {
  PortChoices choices(file_, WindowsPorts());
  choices.Load();
  std::string error;
  ASSERT_TRUE(choices.ChoosePort(7, &error)) << error;
  ASSERT_TRUE(choices.ChoosePort(3, &error)) << error;
  EXPECT_EQ(choices.ComPort(), "COM3");
  EXPECT_EQ(Marks(choices.PortMenu()), std::vector<std::size_t>{3});
  // Read through a new IniSettingsFile, so the value has to come from the disk and not from
  // anything file_ may hold.
  EXPECT_EQ(IniSettingsFile(path_).Read("Application", "ComPort"), "COM3");

  ASSERT_TRUE(choices.ChooseSpeed(1, &error)) << error;
  EXPECT_EQ(choices.BaudRate(), "19200");
  EXPECT_EQ(choices.Speed(), 19200);
  EXPECT_EQ(Marks(choices.SpeedMenu()), std::vector<std::size_t>{1});
  EXPECT_EQ(IniSettingsFile(path_).Read("Application", "BaudRate"), "19200");

  ASSERT_TRUE(choices.ChoosePort(0, &error)) << error;
  EXPECT_EQ(IniSettingsFile(path_).Read("Application", "ComPort"), "Autosearch");

  // A later start sees the choices.
  PortChoices next(file_, WindowsPorts());
  next.Load();
  EXPECT_EQ(next.ComPort(), "Autosearch");
  EXPECT_EQ(next.BaudRate(), "19200");

  // An item past the end chooses nothing.
  EXPECT_TRUE(choices.ChoosePort(101, &error));
  // The menus end at index 100 and index 4, so 101 and 5 are the first indices outside. The result
  // is still true: false reports a failed save, and here nothing was to be saved.
  EXPECT_TRUE(choices.ChooseSpeed(5, &error));
  EXPECT_EQ(choices.ComPort(), "Autosearch");
  EXPECT_EQ(choices.BaudRate(), "19200");
}

TEST_F(PortChoicesTest, RebuildingKeepsOneMarkAndNoDuplicates) {
  Store("[Application]\nComPort=COM5\n");
  PortChoices choices(file_, WindowsPorts());
  choices.Load();
  choices.BuildPortMenu();
  choices.BuildPortMenu();
  // Still 101 after Load and two more builds: a build replaces the entries and does not append to
  // them.
  EXPECT_EQ(choices.PortMenu().size(), 101u);
  EXPECT_EQ(Marks(choices.PortMenu()), std::vector<std::size_t>{5});
  EXPECT_EQ(choices.SearchPorts(), WindowsPorts());

  // The port a search found is held in memory only.
  choices.SetFoundPort("COM9");
  // The value in use and the mark part here: COM9 is used for the connection, while the mark and
  // the file stay on the operator's COM5.
  EXPECT_EQ(choices.ComPort(), "COM9");
  EXPECT_EQ(Marks(choices.PortMenu()), std::vector<std::size_t>{5});
  EXPECT_EQ(IniSettingsFile(path_).Read("Application", "ComPort"), "COM5");
}

// A cable plugged in or pulled after start: the candidates are read again
// for every search and every opening of the menu. The mark stays on the
// choice while its port is there, and a port the search found stays the
// choice without being marked.
TEST_F(PortChoicesTest, PortsAreReadAgainForEverySearchAndEveryMenu) {
  std::vector<std::string> present = {"/dev/ttyUSB0"};
  // The lambda captures `present` by reference, so each change to the vector below is what the
  // next read of the candidates finds.
  PortChoices choices(file_, [&] { return CandidateList{present, present.size()}; });
  choices.Load();
  std::string error;
  ASSERT_TRUE(choices.ChoosePort(1, &error)) << error;

  present.push_back("/dev/ttyUSB1");
  choices.RefreshPortMenu();
  EXPECT_EQ(choices.SearchPorts(), present);
  EXPECT_EQ(Marks(choices.PortMenu()), std::vector<std::size_t>{1});

  // The chosen /dev/ttyUSB0 is gone, so the choice falls back to the search and the mark moves to
  // entry 0.
  present = {"/dev/ttyUSB1"};
  choices.RefreshPortMenu();
  EXPECT_EQ(choices.ComPort(), kAutosearch);
  EXPECT_EQ(Marks(choices.PortMenu()), std::vector<std::size_t>{0});

  present = {"/dev/ttyUSB1", "/dev/ttyUSB2"};
  choices.BuildPortMenu();  // as the search does
  EXPECT_EQ(choices.SearchPorts(), present);
  choices.SetFoundPort("/dev/ttyUSB2");
  // A refresh must not drop the found port, although the mark is on Autosearch and not on it.
  choices.RefreshPortMenu();
  EXPECT_EQ(choices.ComPort(), "/dev/ttyUSB2");
  EXPECT_EQ(Marks(choices.PortMenu()), std::vector<std::size_t>{0});
}

// The candidates keep the order of the colon-separated list, unsorted. /dev/pts/7 is second there,
// so it is menu entry 2 after Autosearch.
TEST_F(PortChoicesTest, SearchFollowsTheCandidateOrder) {
  const std::vector<std::string> ports =
      CandidatePortList(Platform::kLinux, "/dev/ttyUSB3:/dev/pts/7:/dev/ttyS0", {});
  Store("[Application]\nComPort=/dev/pts/7\n");
  PortChoices choices(file_, ports);
  choices.Load();
  EXPECT_EQ(choices.SearchPorts(), ports);
  EXPECT_EQ(choices.ComPort(), "/dev/pts/7");
  EXPECT_EQ(Marks(choices.PortMenu()), std::vector<std::size_t>{2});
}

TEST_F(PortChoicesTest, UnwritableFileKeepsTheChoiceAndSaysWhy) {
  // The settings folder's parent is a plain file: no one, root included, can
  // create the folder.
  TempFolder::WriteFile(folder_ / "plain", "");
  const std::string path = folder_ / "plain/Lumoloader/Lumoloader.cfg";
  IniSettingsFile file(path);
  PortChoices choices(file, WindowsPorts());
  choices.Load();

  std::string error;
  // False tells that the save failed, not that the choice was refused: the new port is in use and
  // marked all the same.
  EXPECT_FALSE(choices.ChoosePort(4, &error));
  EXPECT_EQ(choices.ComPort(), "COM4");
  EXPECT_EQ(Marks(choices.PortMenu()), std::vector<std::size_t>{4});
  // rfind with position 0 matches at the start only, making this a prefix check. The system's
  // reason after it is left open, but the message must be one line ending in a full stop.
  EXPECT_EQ(error.rfind("The settings could not be saved to " + path + ": ", 0), 0u) << error;
  EXPECT_EQ(error.back(), '.');
  EXPECT_EQ(error.find('\n'), std::string::npos);

  // Emptied so that the text found afterwards can only come from the speed's own failed save.
  error.clear();
  EXPECT_FALSE(choices.ChooseSpeed(0, &error));
  EXPECT_EQ(choices.BaudRate(), "9600");
  EXPECT_FALSE(error.empty());
}

// The saved port is not offered: the search is used meanwhile and the port
// named, the file keeps it, and it is the choice again once offered.
TEST_F(PortChoicesTest, AnAbsentSavedPortIsNamedKeptAndTakenBackWhenOffered) {
  Store("[Application]\nComPort=/dev/ttyUSB1\n");
  std::vector<std::string> offered = {"/dev/ttyUSB0"};
  PortChoices choices(file_, [&] { return CandidateList{offered, offered.size()}; });
  choices.Load();
  EXPECT_EQ(choices.ComPort(), "Autosearch");
  EXPECT_EQ(choices.AbsentPort(), "/dev/ttyUSB1");
  EXPECT_EQ(Marks(choices.PortMenu()), std::vector<std::size_t>{0});

  choices.RefreshPortMenu();  // still not there
  EXPECT_EQ(choices.AbsentPort(), "/dev/ttyUSB1");

  // Offered again, the saved port is taken back without any call to ChoosePort. It is entry 2,
  // after Autosearch and /dev/ttyUSB0.
  offered.push_back("/dev/ttyUSB1");
  choices.RefreshPortMenu();
  EXPECT_EQ(choices.ComPort(), "/dev/ttyUSB1");
  EXPECT_EQ(choices.AbsentPort(), "");
  EXPECT_EQ(Marks(choices.PortMenu()), std::vector<std::size_t>{2});

  // Chosen from the menu while absent: the operator's choice ends it.
  offered = {"/dev/ttyUSB0"};
  // A port that vanishes while in use is remembered as absent just like one missing at load.
  choices.RefreshPortMenu();
  EXPECT_EQ(choices.AbsentPort(), "/dev/ttyUSB1");
  std::string error;
  ASSERT_TRUE(choices.ChoosePort(1, &error)) << error;
  EXPECT_EQ(choices.AbsentPort(), "");
  // The return of /dev/ttyUSB1 must change nothing now: choosing /dev/ttyUSB0 cleared the absent
  // port and replaced the saved one in the file.
  offered.push_back("/dev/ttyUSB1");
  choices.RefreshPortMenu();
  EXPECT_EQ(choices.ComPort(), "/dev/ttyUSB0");
  EXPECT_EQ(TempFolder::ReadFile(path_), "[Application]\nComPort=/dev/ttyUSB0\n");
}

}  // namespace
}  // namespace lumo
