// Two copies of lumoloader-cli on one instrument: the second is refused the
// port and says so, and the first, in the middle of programming, carries on
// to the end undisturbed. Real time: the restart wait is the real 3 s.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/cli_process.h"
#include "support/expected_log.h"
#include "support/hex_fixture.h"
#include "support/sim_process.h"
#include "support/temp_folder.h"
#include "support/update_run_fixture.h"
#include "update/update_run.h"

namespace lumo::testing {
namespace {

TEST(TwoTools, SecondIsRefusedThePortAndFirstCompletes) {
  TempFolder folder;
  // Eight program blocks; read-backs paced at 9600 bit/s keep the first
  // tool programming for a good two seconds.
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> runs;
  for (std::uint32_t b = 0; b < 8; ++b) {
    runs.push_back({0x1000 + b * 0x100, ProgramBytes(256, static_cast<std::uint8_t>(b * 3 + 1))});
  }
  const std::string firmware = folder / "firmware.hex";
  TempFolder::WriteFile(firmware, HexText(runs));

  const std::string dump = folder / "dump.txt";
  SimProcess sim({"--baud", "9600", "--dump", dump});
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  const std::vector<std::string> args = {firmware, "--port", sim.Path(), "--baud", "115200"};

  // Progress into files: neither tool waits on a full pipe while the test
  // waits for the other.
  auto stderr_into = [&](const std::string& name) {
    ChildOptions options;
    options.stderr_path = folder / name;
    return options;
  };
  CliProcess first(args, folder.Path(), stderr_into("first.err"));
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(first.WaitFor("Programming...\n", first.out)) << first.out;

  CliProcess second(args, folder.Path(), stderr_into("second.err"));
  ASSERT_TRUE(second.Started());
  EXPECT_EQ(second.Wait(), 1) << second.out;
  EXPECT_TRUE(Contains(second.Lines(), "Try to connect to port " + sim.Path())) << second.out;
  EXPECT_TRUE(Contains(second.Lines(), kConnectionErrorLine)) << second.out;
  EXPECT_FALSE(Contains(second.Lines(), "Erasing...")) << second.out;

  EXPECT_EQ(first.Wait(), 0) << first.out;
  EXPECT_FALSE(first.Lines().empty());
  // The closing line ends the log; the summary follows after a blank line.
  const std::vector<std::string> lines = first.Lines();
  EXPECT_GE(lines.size(), 3u);
  if (lines.size() >= 3) {
    EXPECT_EQ(lines[lines.size() - 3], kClosingLine) << first.out;
    EXPECT_EQ(lines.back().rfind("Summary: ", 0), 0u) << first.out;
  }

  // And the instrument holds what the first tool wrote, all of it.
  sim.Stop();
  std::ifstream in(dump);
  std::set<std::string> memory;
  for (std::string line; std::getline(in, line);) memory.insert(line);
  EXPECT_EQ(memory.size(), 8u * 16u);
}

}  // namespace
}  // namespace lumo::testing
