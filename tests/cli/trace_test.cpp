// lumoloader-cli --trace FILE when FILE cannot be written: refused before any
// port opens when it cannot be opened; when it fills up during the run
// (/dev/full, a full filesystem, a file size limit), told once on stderr and
// once in the log, naming the file and the reason, while the update goes on
// exactly as without the trace. Whole updates against lumoloader-sim.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/cli_process.h"
#include "support/expected_log.h"
#include "support/full_disk.h"
#include "support/sim_process.h"
#include "support/temp_folder.h"

namespace lumo {
namespace {

using testing::ChildProcess;
using testing::SimProcess;
using testing::SmallTmpfs;
using testing::SplitLines;
using testing::TempFolder;
using Lines = std::vector<std::string>;
using testing::kSample;
constexpr std::size_t kCut = 4096;

enum class Filling { kDevFull, kFullTmpfs, kFileSizeLimit };

struct FullCase {
  const char* name;
  Filling filling;
  const char* reason;
};

class TraceFullTest : public ::testing::TestWithParam<FullCase> {
 protected:
  TempFolder config_;
  TempFolder files_;
};

long Count(const Lines& lines, const std::string& line) {
  return std::count(lines.begin(), lines.end(), line);
}

TEST_P(TraceFullTest, IsToldOnceAndTheUpdateGoesOn) {
  const FullCase& c = GetParam();
  std::unique_ptr<SmallTmpfs> disk;
  std::string trace = "/dev/full";
  if (c.filling == Filling::kFullTmpfs) {
    disk = std::make_unique<SmallTmpfs>(kCut);
    if (!disk->Ok()) GTEST_SKIP() << disk->Why();
    trace = *disk / "wire.txt";
  } else if (c.filling == Filling::kFileSizeLimit) {
    trace = files_ / "wire.txt";
  }

  SimProcess sim;
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  std::vector<std::string> argv =
      testing::CliCommand({"--port", sim.Path(), "--trace", trace, kSample});
  if (c.filling == Filling::kFileSizeLimit) argv = testing::FileSizeLimited(argv, kCut);
  ChildProcess cli(argv, testing::CliOptions(config_.Path()));
  ASSERT_TRUE(cli.Started());
  EXPECT_EQ(cli.Wait(), 0) << cli.out << cli.err;

  const std::string told = "The trace file " + trace + " cannot be written: " + c.reason +
                           ". The trace stops here; the run goes on.";
  Lines out = SplitLines(cli.out);
  Lines err = SplitLines(cli.err);
  EXPECT_EQ(Count(out, told), 1) << cli.out;
  EXPECT_EQ(Count(err, "lumoloader-cli: " + told), 1) << cli.err;
  // Without that line and the summary after the log, the log of an update
  // without a trace.
  out.erase(std::remove(out.begin(), out.end(), told), out.end());
  ASSERT_GE(out.size(), 2u);
  EXPECT_TRUE(testing::IsSampleSummary(out.back())) << out.back();
  out.resize(out.size() - 2);
  EXPECT_EQ(out, testing::SampleUpdateLog(sim.Path()));
  for (const std::string& line : err) {
    if (line.rfind("lumoloader-cli: ", 0) == 0) continue;
    EXPECT_TRUE(line.rfind("progress: ", 0) == 0 || line.rfind("percent: ", 0) == 0) << line;
  }
  EXPECT_EQ(sim.Stop(), 0);

  if (c.filling != Filling::kDevFull) {
    // What fitted stays: the run's first 4 KiB, from the port's opening on.
    const std::string text = TempFolder::ReadFile(trace);
    EXPECT_EQ(text.size(), kCut);
    EXPECT_NE(text.find(" -- | open " + sim.Path() + "\n"), std::string::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fillings, TraceFullTest,
    ::testing::Values(FullCase{"DevFull", Filling::kDevFull, "No space left on device"},
                      FullCase{"FullTmpfs", Filling::kFullTmpfs, "No space left on device"},
                      FullCase{"FileSizeLimit", Filling::kFileSizeLimit, "File too large"}),
    [](const auto& info) { return std::string(info.param.name); });

// A trace that cannot be opened ends the command before any port opens,
// with the system's reason.
TEST(TraceOpen, RefusedWithTheReasonBeforeAnyPortOpens) {
  TempFolder config;
  TempFolder files;
  const struct {
    std::string trace;
    const char* reason;
  } cases[] = {
      {files / "no/such/folder/wire.txt", "No such file or directory"},
      {files.Path(), "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    testing::CliProcess cli({"--port", files / "port", "--trace", c.trace, kSample}, config.Path());
    ASSERT_TRUE(cli.Started());
    EXPECT_EQ(cli.Wait(), 2);
    // No log: the run did not start, not even its file stage.
    EXPECT_EQ(cli.out, "");
    EXPECT_EQ(cli.err,
              "lumoloader-cli: cannot write the trace file " + c.trace + ": " + c.reason + "\n");
  }
}

}  // namespace
}  // namespace lumo
