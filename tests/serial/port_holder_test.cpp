// Who holds a busy port. Linux: from a process view of the test's own, the
// lock table, lock files and running processes as the system shows them (the
// real system's view is taken by the update run's test of a held port).
// Windows does not tell which program has a COM port.
#include "serial/system/port_holder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace lumo {
namespace {

using testing::TempFolder;
using Lines = std::vector<std::string>;

#ifdef _WIN32
TEST(PortHolderTest, SaysAnotherProgramHoldsThePort) {
  EXPECT_EQ(PortHolderLines("COM5"),
            Lines{"The port COM5 is in use by another program: close it (a terminal, another "
                  "updater) and retry."});
}
#else
const std::string kModemManagerHint =
    "ModemManager probes every new serial adapter: keep it away from this one with a udev rule "
    "that sets ENV{ID_MM_DEVICE_IGNORE}=\"1\" for the adapter, or stop it for the update (sudo "
    "systemctl stop ModemManager).";
const std::string kBrlttyHint =
    "brltty takes USB serial adapters for braille displays: without a braille display, remove "
    "it (sudo apt remove brltty) and plug the cable in again.";

TEST(PortHolderTest, NamesTheHolderOrWhatMayHoldThePort) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string> > files;  // under the view's folder
    Lines lines;
  };
  const std::string port = "/dev/ttyLUMOTEST0";  // no such node: no lock table entry
  const Case cases[] = {
      {"a lock file names its owner",
       {{"lock/LCK..ttyLUMOTEST0", "      4321\n"}, {"proc/4321/comm", "minicom\n"}},
       {"The port " + port + " is in use by minicom (process 4321)."}},
      {"a lock file of a process that has gone",
       {{"lock/LCK..ttyLUMOTEST0", "4321\n"}},
       {"The port " + port + " is in use by another program."}},
      {"ModemManager running, its files unreadable",
       {{"proc/812/comm", "ModemManager\n"}, {"proc/900/comm", "bash\n"}},
       {"The port " + port +
            " is in use by another program; ModemManager (process 812) is running and may hold "
            "it.",
        kModemManagerHint}},
      {"ModemManager and brltty running",
       {{"proc/812/comm", "ModemManager\n"}, {"proc/77/comm", "brltty\n"}},
       {"The port " + port +
            " is in use by another program; brltty (process 77) and ModemManager (process 812) "
            "are running and may hold it.",
        kModemManagerHint, kBrlttyHint}},
      {"nothing to go on", {}, {"The port " + port + " is in use by another program."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    std::filesystem::create_directories(folder / "proc");
    std::filesystem::create_directories(folder / "lock");
    for (const auto& [path, text] : c.files) {
      std::filesystem::create_directories(std::filesystem::path(folder / path).parent_path());
      TempFolder::WriteFile(folder / path, text);
    }
    EXPECT_EQ(PortHolderLines(port, ProcessView{folder / "proc", {folder / "lock"}}), c.lines);
  }
}
#endif

}  // namespace
}  // namespace lumo
