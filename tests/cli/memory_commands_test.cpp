// lumoloader-cli --read, --verify and --trace as a program against the
// virtual instrument, in real time: the exit statuses, the lines a script
// relies on, and the trace file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_process.h"
#include "support/expected_log.h"
#include "support/sim_process.h"
#include "support/temp_folder.h"

namespace lumo {
namespace {

using Cli = testing::CliProcess;
using testing::SimProcess;
using testing::SplitLines;
using testing::TempFolder;
using Lines = std::vector<std::string>;
using testing::kSample;

// Runs the command-line program as a child process and judges it by exit status, output and the
// files it leaves. The read and verify tests first start a simulated instrument and pass its path
// as --port; the refusal tests start none, since those commands must fail on their arguments
// alone. Each test gets fresh temporary folders, one for the program's configuration and one for
// the files named on its command line, so no saved setting or earlier output can affect a result.
class MemoryCommandsTest : public ::testing::Test {
 protected:
  TempFolder config_;
  TempFolder files_;
};

TEST_F(MemoryCommandsTest, ReadWithTraceThenVerifyTheCopy) {
  SimProcess sim({"--load", kSample});
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  const std::string copy = files_ / "copy.hex";
  const std::string trace = files_ / "trace.txt";
  {
    Cli cli({"--port", sim.Path(), "--read", copy, "--trace", trace}, config_.Path());
    ASSERT_TRUE(cli.Started());
    EXPECT_EQ(cli.Wait(), 0) << cli.out << cli.err;
    Lines out = SplitLines(cli.out);
    EXPECT_NE(
        std::find(out.begin(), out.end(), "Device memory read: 40 blocks written to copy.hex"),
        out.end())
        << cli.out;
    // Progress follows the device memory, not the 40 blocks kept in the copy. A 256-byte reply
    // covers 80 hex addresses of two bytes each, so 02A780 is block 1360, the last one read.
    EXPECT_NE(cli.err.find("progress: Reading memory address: 02A780\npercent: 100 %\n"),
              std::string::npos);
  }
  const std::string text = TempFolder::ReadFile(trace);
  // In the frame, 40 hex is the count of 64, and 80 00 00 is the address 000080 with its low byte
  // first.
  EXPECT_NE(text.find(" -> 55 55 01 40 80 00 00 3F 04 | read 01 count 64 address 000080\n"),
            std::string::npos);
  EXPECT_NE(text.find(" | reply 01 address 02A780, 256 data bytes\n"), std::string::npos);
  EXPECT_NE(text.find(" | verify-OK\n"), std::string::npos);
  // A read must leave the instrument's memory as it was, so the trace may hold neither a write nor
  // an erase request.
  EXPECT_EQ(text.find(" | write "), std::string::npos);
  EXPECT_EQ(text.find(" | erase "), std::string::npos);

  Cli inspect({"--inspect", copy}, config_.Path());
  EXPECT_EQ(inspect.Wait(), 0) << inspect.err;

  // The copy against the same instrument, which runs its firmware again by now.
  SimProcess loaded({"--load", kSample});
  ASSERT_TRUE(loaded.Ok()) << loaded.Error();
  Cli verify({"--port", loaded.Path(), "--verify", copy}, config_.Path());
  EXPECT_EQ(verify.Wait(), 0) << verify.out << verify.err;
  EXPECT_NE(verify.out.find("Device memory matches the file: 40 blocks compared.\n"),
            std::string::npos);
}

TEST_F(MemoryCommandsTest, VerifyOfADifferentInstrumentExitsWithOne) {
  // 32784 is 8010 hex. The comparison reports the start of the block that holds it, hence 008000
  // in the expected line.
  SimProcess sim({"--load", kSample, "--mismatch-address", "32784"});
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  Cli cli({"--port", sim.Path(), "--verify", kSample}, config_.Path());
  EXPECT_EQ(cli.Wait(), 1) << cli.out << cli.err;
  Lines out = SplitLines(cli.out);
  // Without three lines, end() - 3 below would point before the start of the vector, so the test
  // has to stop here.
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(Lines(out.end() - 3, out.end()),
            (Lines{"Memory differs from the file at address: 008000",
                   "Device memory differs from the file.",
                   "The instrument stays in programming mode so that it can be updated."}));
}

TEST_F(MemoryCommandsTest, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--read", files_ / "a.hex", kSample},  // a file to flash as well
      {"--verify", kSample, "--read", files_ / "a.hex"},
      {"--backup", files_ / "a.hex"},  // a backup without an update
      {"--verify", kSample, "--full"},
      {"--trace", files_ / "no/such/folder/t.txt", kSample}};
  for (const auto& args : cases) {
    Cli cli(args, config_.Path());
    ASSERT_TRUE(cli.Started());
    EXPECT_EQ(cli.Wait(), 2) << ::testing::PrintToString(args);
    EXPECT_EQ(cli.out, "");
    EXPECT_NE(cli.err, "");
  }
  // One check after the loop covers every case, as they share the folder and a file left by an
  // earlier one would still be there.
  EXPECT_FALSE(std::filesystem::exists(files_ / "a.hex"));
}

TEST_F(MemoryCommandsTest, AFileWrittenMayBeNoOtherFileOfTheCommand) {
  const std::string firmware = files_ / "firmware.hex";
  const std::string link = files_ / "link.hex";
  const std::string out = files_ / "out.hex";
  // The commands name this copy as an output, so a refusal that fails to happen would overwrite
  // the copy and not the shared sample.
  std::filesystem::copy_file(kSample, firmware);
  // The relative target is resolved from the link's own folder, so it reaches the copy made above.
  std::filesystem::create_symlink("firmware.hex", link);
  const std::string original = TempFolder::ReadFile(firmware);
  // Comparing the arguments as text would miss the link and the "./" spelling. In the last two
  // cases out.hex does not exist yet, so the clash has to be found without a file on disk to
  // compare.
  const std::vector<std::vector<std::string>> cases = {
      {firmware, "--trace", firmware},
      {firmware, "--backup", firmware},
      {firmware, "--trace", link},  // the same file through a link
      {"--verify", firmware, "--trace", files_ / "./firmware.hex"},
      {firmware, "--backup", out, "--trace", out},
      {"--read", out, "--trace", out}};
  for (const auto& args : cases) {
    Cli cli(args, config_.Path());
    ASSERT_TRUE(cli.Started());
    EXPECT_EQ(cli.Wait(), 2) << ::testing::PrintToString(args) << cli.out;
    EXPECT_NE(cli.err.find("name the same file"), std::string::npos) << cli.err;
    // Checked after each run, so that a file changed or created is reported with the case that did
    // it.
    EXPECT_EQ(TempFolder::ReadFile(firmware), original);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace
}  // namespace lumo
