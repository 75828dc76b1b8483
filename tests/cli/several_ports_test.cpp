// lumoloader-cli with --port given more than once: one run a port, all at
// once, each line prefixed by its port, a closing table; and --wait, which
// holds a run until its instrument's bootloader answers. These runs keep the
// real waits against paced virtual instruments, so there are few of them.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files/firmware_file_reader.h"
#include "firmware/hexfile.h"
#include "support/cli_process.h"
#include "support/expected_log.h"
#include "support/image_text.h"
#include "support/pty.h"
#include "support/sim_process.h"
#include "support/temp_folder.h"
#include "update/show_error.h"

namespace lumo {
namespace {

using testing::ExpectedStateLine;
using Cli = testing::CliProcess;
using testing::SimProcess;
using testing::SplitLines;
using testing::TempFolder;
using Lines = std::vector<std::string>;
using testing::kSample;

// The lines of `all` that carry `port`'s prefix, without it.
Lines LinesOf(const Lines& all, const std::string& port) {
  const std::string prefix = "[" + port + "] ";
  Lines lines;
  for (const std::string& line : all) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
  }
  return lines;
}

// The index in `all` of `port`'s line `text`; all.size() when there is none.
std::size_t IndexOf(const Lines& all, const std::string& port, const std::string& text) {
  return std::find(all.begin(), all.end(), "[" + port + "] " + text) - all.begin();
}

// The closing table's row of `port`: its outcome.
std::string OutcomeOf(const Lines& all, const std::string& port) {
  for (const std::string& line : all) {
    if (line.rfind(port + "  ", 0) != 0) continue;
    const std::size_t start = line.find_first_not_of(' ', port.size());
    return line.substr(start, line.find(' ', start) - start);
  }
  return "(no row)";
}

// The sample file's program memory as the sim's --dump writes it.
Lines SampleRows() {
  FirmwareImage image;
  DecodeHexFile(ReadFirmwareFile(kSample), image, [] {});
  return testing::RowLinesOf(image.program);
}

// `rows` without those of device addresses 0 and 256 (bytes 0 and 512), where the bootloader
// answers with its own start-up jump.
Lines WithoutJumpRows(Lines rows) {
  std::erase_if(rows, [](const std::string& row) {
    return row.rfind("000000 ", 0) == 0 || row.rfind("000200 ", 0) == 0;
  });
  return rows;
}

class SeveralPortsTest : public ::testing::Test {
 protected:
  TempFolder config_;
  TempFolder files_;
};

// Three instruments updated together: each log is whole and as a lone run's,
// their programming overlaps, and every memory ends equal to the file.
TEST_F(SeveralPortsTest, UpdatesThreeInstrumentsAtOnce) {
  std::vector<std::unique_ptr<SimProcess>> sims;
  std::vector<std::string> args, ports;
  for (int i = 0; i < 3; ++i) {
    sims.push_back(std::make_unique<SimProcess>(
        Lines{"--baud", "115200", "--dump", files_ / ("dump" + std::to_string(i) + ".txt")}));
    ASSERT_TRUE(sims.back()->Ok()) << sims.back()->Error();
    ports.push_back(sims.back()->Path());
    args.insert(args.end(), {"--port", ports.back()});
  }
  args.push_back(kSample);

  Cli cli(args, config_.Path());
  ASSERT_TRUE(cli.Started());
  EXPECT_EQ(cli.Wait(), 0) << cli.out << cli.err;

  const Lines out = cli.Lines();
  std::size_t last_start = 0, first_end = out.size();
  for (const std::string& port : ports) {
    SCOPED_TRACE(port);
    EXPECT_EQ(LinesOf(out, port), testing::SampleUpdateLog(port));
    EXPECT_EQ(OutcomeOf(out, port), "completed");
    last_start = std::max(last_start, IndexOf(out, port, "Programming..."));
    first_end = std::min(first_end, IndexOf(out, port, "Device programming finished."));
  }
  // Every run started programming before any had finished it.
  EXPECT_LT(last_start, first_end) << cli.out;

  for (const std::string& line : SplitLines(cli.err)) {
    const bool progress = std::any_of(ports.begin(), ports.end(), [&](const std::string& port) {
      return line.rfind("[" + port + "] progress: ", 0) == 0 ||
             line.rfind("[" + port + "] percent: ", 0) == 0;
    });
    EXPECT_TRUE(progress) << line;
  }

  const Lines rows = SampleRows();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sims[i]->Stop(), 0);
    EXPECT_EQ(testing::ReadLines(files_ / ("dump" + std::to_string(i) + ".txt")), rows);
  }
}

// An instrument that goes silent in the middle of its programming fails
// alone: the other two complete, their logs whole.
TEST_F(SeveralPortsTest, SilentInstrumentFailsAloneAndTheCommandExitsWithOne) {
  SimProcess first({"--baud", "115200"});
  SimProcess silent({"--baud", "115200", "--silent-from-exchange", "12"});
  SimProcess third({"--baud", "115200"});
  for (const SimProcess* sim : {&first, &silent, &third}) ASSERT_TRUE(sim->Ok()) << sim->Error();

  Cli cli({"--port", first.Path(), "--port", silent.Path(), "--port", third.Path(), kSample},
          config_.Path());
  ASSERT_TRUE(cli.Started());
  EXPECT_EQ(cli.Wait(), 1) << cli.out << cli.err;

  const Lines out = cli.Lines();
  for (const SimProcess* sim : {&first, &third}) {
    EXPECT_EQ(LinesOf(out, sim->Path()), testing::SampleUpdateLog(sim->Path()));
    EXPECT_EQ(OutcomeOf(out, sim->Path()), "completed");
  }
  const Lines failed = LinesOf(out, silent.Path());
  ASSERT_FALSE(failed.empty());
  ASSERT_GE(failed.size(), 2u);
  EXPECT_EQ(failed[failed.size() - 2], testing::kRecoverHint) << cli.out;
  EXPECT_EQ(failed.back(), ExpectedStateLine(StoppedAt::kProgramming)) << cli.out;
  EXPECT_EQ(OutcomeOf(out, silent.Path()), "failed");
}

// Ctrl+C aborts every run, and wins over a failure. On a terminal the
// progress is a block of one live line per port, redrawn in place.
TEST_F(SeveralPortsTest, InterruptAbortsEveryRunAndExitsWith130) {
  SimProcess first({"--baud", "9600"});  // about half a second per block
  SimProcess second({"--baud", "9600"});
  SimProcess failing({"--identity", "1234"});  // fails at once: not the instrument
  for (const SimProcess* sim : {&first, &second, &failing}) {
    ASSERT_TRUE(sim->Ok()) << sim->Error();
  }
  testing::Pty terminal;
  ASSERT_TRUE(terminal.Ok());
  testing::ChildOptions on_terminal;
  on_terminal.stderr_terminal = &terminal;
  Cli cli({"--port", first.Path(), "--port", second.Path(), "--port", failing.Path(), kSample},
          config_.Path(), on_terminal);
  ASSERT_TRUE(cli.Started());
  for (const SimProcess* sim : {&first, &second}) {
    ASSERT_TRUE(cli.WaitFor("[" + sim->Path() + "] Writing memory address: 000000  ", cli.err))
        << cli.out << cli.err;
  }
  ASSERT_TRUE(cli.WaitFor("[" + failing.Path() + "] Not connected...", cli.out)) << cli.out;
  cli.Signal(SIGINT);

  EXPECT_EQ(cli.Wait(), 130);
  const Lines out = cli.Lines();
  for (const SimProcess* sim : {&first, &second}) {
    const Lines lines = LinesOf(out, sim->Path());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Operation aborted...");
    EXPECT_EQ(lines.back(), ExpectedStateLine(StoppedAt::kProgramming));
    EXPECT_EQ(OutcomeOf(out, sim->Path()), "aborted");
  }
  EXPECT_EQ(OutcomeOf(out, failing.Path()), "failed");

  // Three rows erased and drawn again, one of them this port's progress.
  EXPECT_NE(cli.err.find("\r\x1b[3A\x1b[J"), std::string::npos) << cli.err;
  EXPECT_EQ(cli.err.find("progress: "), std::string::npos);
}

// The copies of several instruments, each into OUT with {port} replaced by
// its port's name made safe for a file name; the same for the traces, each
// of which holds its own run's exchanges only.
TEST_F(SeveralPortsTest, ReadsEachInstrumentIntoItsOwnFile) {
  SimProcess first({"--load", kSample});
  SimProcess second({"--load", kSample});
  ASSERT_TRUE(first.Ok() && second.Ok());
  Cli cli({"--port", first.Path(), "--port", second.Path(), "--read", files_ / "copy-{port}.hex",
           "--trace", files_ / "wire-{port}.txt"},
          config_.Path());
  ASSERT_TRUE(cli.Started());
  EXPECT_EQ(cli.Wait(), 0) << cli.out << cli.err;
  std::vector<Lines> traces;
  for (const SimProcess* sim : {&first, &second}) {
    std::string safe = sim->Path();
    std::replace(safe.begin(), safe.end(), '/', '_');
    const std::string copy = files_ / ("copy-" + safe + ".hex");
    ASSERT_TRUE(std::filesystem::exists(copy)) << copy;
    FirmwareImage image;
    DecodeHexFile(ReadFirmwareFile(copy), image, [] {});
    EXPECT_EQ(WithoutJumpRows(testing::RowLinesOf(image.program)), WithoutJumpRows(SampleRows()));
    traces.push_back(testing::ReadLines(files_ / ("wire-" + safe + ".txt")));
  }
  ASSERT_EQ(traces.size(), 2u);
  EXPECT_GT(traces[0].size(), 2u * 1360);  // a request and a reply a block, at least
  EXPECT_EQ(traces[0].size(), traces[1].size());
}

// Usage errors stop the command before any file or port is touched.
TEST_F(SeveralPortsTest, UsageErrorsExitWithTwo) {
  testing::Pty device;
  ASSERT_TRUE(device.Ok());
  const std::string link = files_ / "by-id-link";
  std::filesystem::create_symlink(device.SlavePath(), link);
  const std::string other = files_ / "other";
  const std::string out = files_ / "out-{port}.hex";
  struct Case {
    const char* name;
    Lines args;
    std::string message;  // part of the line on stderr
  };
  const std::vector<Case> cases = {
      {"Autosearch with a port",
       {"--port", "Autosearch", "--port", other, kSample},
       "cannot be combined"},
      {"one name twice", {"--port", other, "--port", other, kSample}, "the same device"},
      {"a link and its target",
       {"--port", link, "--port", device.SlavePath(), kSample},
       "the same device"},
      {"--read without {port}",
       {"--port", other, "--port", link, "--read", files_ / "out.hex"},
       "needs {port}"},
      {"--backup without {port}",
       {"--port", other, "--port", link, "--backup", files_ / "out.hex", kSample},
       "needs {port}"},
      {"--trace without {port}",
       {"--port", other, "--port", link, "--trace", files_ / "out.txt", kSample},
       "needs {port}"},
      // Both are "_x_a_b" once made safe for a file name.
      {"two ports, one file",
       {"--port", "/x/a:b", "--port", "/x/a_b", "--read", out},
       "name the same file"},
      {"--wait for Autosearch", {"--wait", "--port", "Autosearch", kSample}, "--wait"},
      {"--wait for the saved choice, Autosearch", {"--wait", kSample}, "--wait"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cli cli(c.args, config_.Path());
    ASSERT_TRUE(cli.Started());
    EXPECT_EQ(cli.Wait(), 2);
    EXPECT_EQ(cli.out, "");
    EXPECT_NE(cli.err.find(c.message), std::string::npos) << cli.err;
  }
  EXPECT_EQ(testing::Names(files_.Path()), (std::set<std::string>{"by-id-link"}));
}

// --wait: the command starts before the instrument exists, and the update
// begins once its bootloader answers.
TEST_F(SeveralPortsTest, WaitStartsOnceTheInstrumentAnswers) {
  const std::string link = files_ / "lumo";
  Cli cli({"--wait", "--port", link, kSample}, config_.Path());
  ASSERT_TRUE(cli.Started());
  ASSERT_TRUE(cli.WaitFor("Waiting for the instrument's bootloader on " + link, cli.out))
      << cli.out;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  SimProcess sim({"--link", link});
  ASSERT_TRUE(sim.Ok()) << sim.Error();

  EXPECT_EQ(cli.Wait(), 0) << cli.out << cli.err;
  Lines out = cli.Lines();
  ASSERT_GE(out.size(), 2u);
  EXPECT_TRUE(testing::IsSampleSummary(out.back())) << out.back();
  out.resize(out.size() - 2);  // the summary and the blank line above it
  EXPECT_EQ(out, testing::Concat({{"Waiting for the instrument's bootloader on " + link + "...",
                                   "The instrument answers on " + link + "."},
                                  testing::SampleUpdateLog(link)}));
}

// A port that only sends back what it gets has not answered: the run keeps
// waiting, and Ctrl+C ends the wait.
TEST_F(SeveralPortsTest, WaitIgnoresAnEchoAndEndsOnInterrupt) {
  SimProcess loopback({"--loopback"});
  ASSERT_TRUE(loopback.Ok()) << loopback.Error();
  Cli cli({"--wait", "--port", loopback.Path(), kSample}, config_.Path());
  ASSERT_TRUE(cli.Started());
  ASSERT_TRUE(cli.WaitFor("Waiting for", cli.out)) << cli.out;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  cli.Signal(SIGINT);

  EXPECT_EQ(cli.Wait(), 130);
  EXPECT_EQ(cli.Lines(),
            (Lines{"Waiting for the instrument's bootloader on " + loopback.Path() + "...",
                   "Waiting for the instrument cancelled."}));
}

}  // namespace
}  // namespace lumo
