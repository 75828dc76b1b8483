/*
 * Checks how the list of serial ports to try is put together. Most tests call CandidatePortList
 * with the platform, the variable's value and the enumerated names as arguments, so the Windows,
 * Linux and macOS rules can be checked on one machine. LinuxSerialDevices is run on a small tree
 * built in the temporary folder. The last test goes through ListCandidatePorts, which depends on
 * the process environment and on the devices present, so it sets the variable, lists, removes it
 * and lists again.
 */
#include "serial/candidate_ports.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lumo {
namespace {

using Ports = std::vector<std::string>;

// The enumerated names have no say on Windows: COM3 does not appear twice and COM200 is not added.
TEST(CandidatePortsTest, WindowsSearchesComOneToOneHundred) {
  Ports ports = CandidatePortList(Platform::kWindows, std::nullopt, {"COM3", "COM200"});
  ASSERT_EQ(ports.size(), 100u);
  for (std::size_t i = 0; i < ports.size(); ++i) EXPECT_EQ(ports[i], "COM" + std::to_string(i + 1));
}

TEST(CandidatePortsTest, VariableReplacesTheListInItsOwnOrder) {
  struct Case {
    Platform platform;
    std::string value;
    Ports expected;
  };
  const Case cases[] = {
      {Platform::kLinux, "/dev/pts/9:/dev/ttyUSB0", {"/dev/pts/9", "/dev/ttyUSB0"}},
      {Platform::kMacOS, "/dev/cu.b:/dev/cu.a", {"/dev/cu.b", "/dev/cu.a"}},
      {Platform::kWindows, "COM7;COM2", {"COM7", "COM2"}},
      // Empty entries, surrounding blanks and repeats drop out.
      {Platform::kLinux, ":/dev/a:: /dev/b :/dev/a:", {"/dev/a", "/dev/b"}},
      // The separator is the platform's: Windows names may hold a colon.
      {Platform::kWindows, "\\\\.\\COM12;C:x", {"\\\\.\\COM12", "C:x"}},
  };
  for (const auto& c : cases) {
    // The enumerated /dev/ttyS0 is in none of the expected lists: a set variable replaces the
    // devices found and is not merged with them.
    EXPECT_EQ(CandidatePortList(c.platform, c.value, {"/dev/ttyS0"}), c.expected) << c.value;
  }
}

// A value of one blank trims to an empty entry, which drops out, so it counts the same as no
// value.
TEST(CandidatePortsTest, EmptyVariableLeavesThePlatformList) {
  EXPECT_EQ(CandidatePortList(Platform::kWindows, "", {}).size(), 100u);
  EXPECT_EQ(CandidatePortList(Platform::kLinux, " ", {"/dev/ttyS0"}), Ports{"/dev/ttyS0"});
}

TEST(CandidatePortsTest, DevicesComeUsbFirstInNaturalOrder) {
  const Ports enumerated = {"/dev/ttyS10",  "/dev/ttyUSB10", "/dev/ttyS2",
                            "/dev/ttyUSB2", "/dev/ttyACM0",  "/dev/ttyS2"};
  // Numbers compare as numbers: ttyUSB2 comes before ttyUSB10, which plain text order would
  // reverse. The ttyS2 listed twice comes out once.
  EXPECT_EQ(CandidatePortList(Platform::kLinux, std::nullopt, enumerated),
            (Ports{"/dev/ttyACM0", "/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyS2", "/dev/ttyS10"}));
  // Stable: the same devices listed in another order give the same list.
  const Ports shuffled = {"/dev/ttyUSB2", "/dev/ttyS2", "/dev/ttyACM0", "/dev/ttyS10",
                          "/dev/ttyUSB10"};
  EXPECT_EQ(CandidatePortList(Platform::kLinux, std::nullopt, shuffled),
            CandidatePortList(Platform::kLinux, std::nullopt, enumerated));
}

TEST(CandidatePortsTest, MacOsOffersTheCallOutNodeOfEachDevice) {
  const Ports enumerated = {"/dev/tty.usbserial-A1", "/dev/cu.usbserial-A1",
                            "/dev/tty.Bluetooth-Incoming-Port", "/dev/cu.Bluetooth-Incoming-Port",
                            "/dev/tty.only"};
  // A tty node gives way to the cu node of the same name; /dev/tty.only has no such partner and
  // stays.
  EXPECT_EQ(CandidatePortList(Platform::kMacOS, std::nullopt, enumerated),
            (Ports{"/dev/cu.usbserial-A1", "/dev/cu.Bluetooth-Incoming-Port", "/dev/tty.only"}));
}

TEST(CandidatePortsTest, AtMostOneHundredPorts) {
  Ports many;
  std::string variable;
  for (int i = 0; i < 150; ++i) {
    many.push_back("/dev/ttyUSB" + std::to_string(i));
    variable += many.back() + ":";
  }
  std::size_t offered = 0;
  Ports listed = CandidatePortList(Platform::kLinux, std::nullopt, many, &offered);
  ASSERT_EQ(listed.size(), 100u);
  EXPECT_EQ(offered, 150u);
  // Counting from ttyUSB0 in natural order, the hundredth name is ttyUSB99; `offered` still tells
  // of all 150 found before the cut.
  EXPECT_EQ(listed.back(), "/dev/ttyUSB99");
  // The limit holds for names from the variable too.
  EXPECT_EQ(CandidatePortList(Platform::kLinux, variable, {}).size(), 100u);
}

TEST(CandidatePortsTest, LinuxListsTtyEntriesWithADeviceLink) {
  if (CurrentPlatform() == Platform::kWindows) GTEST_SKIP() << "symbolic links need privileges";
  namespace fs = std::filesystem;
  // The process number keeps test processes running side by side out of each other's tree.
  const fs::path root = fs::temp_directory_path() / ("lumo_tty_" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path devices = root / "devices", tty = root / "class/tty";
  fs::create_directories(devices);
  fs::create_directories(tty);
  // Serial devices link to their hardware; virtual terminals and
  // pseudo-terminals have no `device` link, or a plain file of that name.
  for (const char* name : {"ttyUSB0", "ttyS1"}) {
    fs::create_directories(tty / name);
    fs::create_directory_symlink(devices, tty / name / "device");
  }
  fs::create_directories(tty / "tty3");
  fs::create_directories(tty / "ptmx");
  std::ofstream(tty / "ptmx" / "device").put('x');

  Ports listed = LinuxSerialDevices(tty.string());
  // Sorted here because the test asks no particular order of LinuxSerialDevices.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (Ports{"/dev/ttyS1", "/dev/ttyUSB0"}));
  EXPECT_TRUE(LinuxSerialDevices((root / "missing").string()).empty());
  fs::remove_all(root);
}

// Sets the variable, or removes it when `value` is null.
void SetVariable(const char* name, const char* value) {
#ifdef _WIN32
  ::_putenv_s(name, value != nullptr ? value : "");
#else
  // Null and "" differ here: setenv with "" would leave the variable defined but empty, so removal
  // needs unsetenv.
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
#endif
}

TEST(CandidatePortsTest, ThisMachineTakesTheVariable) {
  const bool windows = CurrentPlatform() == Platform::kWindows;
  SetVariable(kPortsVariable, windows ? "COM41;\\\\.\\COM5" : "/dev/pts/41:/dev/ttyUSB5");
  Ports ports = ListCandidatePorts().ports;
  // This has to come before the second listing below, which would otherwise return the same two
  // names again.
  SetVariable(kPortsVariable, nullptr);
  EXPECT_EQ(ports,
            windows ? (Ports{"COM41", "\\\\.\\COM5"}) : (Ports{"/dev/pts/41", "/dev/ttyUSB5"}));

  // Without it: COM1 to COM100 on Windows; elsewhere whatever devices this
  // machine has, as full paths.
  Ports present = ListCandidatePorts().ports;
  if (windows) {
    ASSERT_EQ(present.size(), kMaxCandidatePorts);
    EXPECT_EQ(present.front(), "COM1");
    EXPECT_EQ(present.back(), "COM100");
  }
  // On a machine without serial devices the list may be empty, and the loop then checks nothing.
  for (const auto& port : present) {
    if (!windows) {
      EXPECT_EQ(port.rfind("/dev/", 0), 0u) << port;
    }
  }
}

}  // namespace
}  // namespace lumo
