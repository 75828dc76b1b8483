// The files --read and --backup write, as lumoloader-cli does it against
// the virtual instrument: what is refused before any port opens (exit 2),
// names planted beside the file, a disk that fills, Ctrl+C, and the order
// of the flushes, the rename and the erase as the system sees it (strace).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/cli_process.h"
#include "support/expected_log.h"
#include "support/full_disk.h"
#include "support/hex_fixture.h"
#include "support/sim_process.h"
#include "support/temp_folder.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using Cli = testing::CliProcess;
using testing::FileSizeLimit;
using testing::Names;
using testing::SimProcess;
using testing::SmallTmpfs;
using testing::TempFolder;
using Args = std::vector<std::string>;
using testing::kSample;

class OutputFilesTest : public ::testing::Test {
 protected:
  // --read OUT, or an update of the sample with --backup OUT.
  static Args Command(bool backup, const std::string& port, const std::string& out) {
    if (backup) return {"--port", port, "--backup", out, kSample};
    return {"--port", port, "--read", out};
  }

  TempFolder config_;
  TempFolder files_;
};

// Each OUT is refused with one line that names it and says why, exit 2,
// before the trace is made and before any port opens: the instrument sees
// no request.
TEST_F(OutputFilesTest, ImpossibleOutIsRefusedBeforeAnyPortOpens) {
  const std::string transcript = files_ / "transcript.txt";
  SimProcess sim({"--load", kSample, "--transcript", transcript});
  ASSERT_TRUE(sim.Ok()) << sim.Error();

  TempFolder scene;
  std::string device = scene / "device";
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) device = "/dev/null";
  ASSERT_EQ(::mkfifo((scene / "fifo").c_str(), 0600), 0);
  fs::create_directory(scene / "folder");
  TempFolder::WriteFile(scene / "target.hex", "target");
  fs::create_symlink("target.hex", scene / "link.hex");
  SmallTmpfs read_only(64 * 1024, true);
  TempFolder locked;
  std::string ro_folder = read_only.Ok() ? read_only.Path() : locked.Path();
  const std::string ro_reason = read_only.Ok() ? "Read-only file system" : "Permission denied";
  if (!read_only.Ok()) {
    ASSERT_EQ(::chmod(ro_folder.c_str(), 0555), 0);
  }

  struct Case {
    std::string out;
    std::string reason;
  };
  const Case cases[] = {
      {device, "it is a character device, not a regular file"},
      {scene / "fifo", "it is a FIFO (named pipe), not a regular file"},
      {scene / "folder", "it is a folder, not a regular file"},
      {scene / "link.hex", "it is a symbolic link"},
      {scene / "nodir/x.hex", "its folder " + scene / "nodir" + " does not exist"},
      {ro_folder + "/x.hex",
       "no file can be created in its folder " + ro_folder + " (" + ro_reason + ")"},
  };
  for (bool backup : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.out + (backup ? " as --backup" : " as --read"));
      Args args = Command(backup, sim.Path(), c.out);
      args.insert(args.end(), {"--trace", files_ / "trace.txt"});
      Cli cli(args, config_.Path());
      ASSERT_TRUE(cli.Started());
      EXPECT_EQ(cli.Wait(), 2);
      EXPECT_EQ(cli.out, "");
      EXPECT_EQ(cli.err, std::string("lumoloader-cli: cannot write ") +
                             (backup ? "the backup " : "the copy ") + c.out + ": " + c.reason +
                             "; nothing was done\n");
      EXPECT_FALSE(fs::exists(files_ / "trace.txt"));
    }
  }
  ::chmod(ro_folder.c_str(), 0755);
  std::set<std::string> made = {"fifo", "folder", "target.hex", "link.hex"};
  if (device != "/dev/null") made.insert("device");
  EXPECT_EQ(Names(scene.Path()), made);
  EXPECT_TRUE(fs::is_character_file(device));
  EXPECT_EQ(TempFolder::ReadFile(scene / "target.hex"), "target");
  EXPECT_TRUE(Names(ro_folder).empty());
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_EQ(TempFolder::ReadFile(transcript), "");
}

// A link planted at OUT.part is not written through, and a trace named
// OUT.part stays the trace: the copy goes to a temporary file of its own.
TEST_F(OutputFilesTest, PlantedPartNamesAreLeftAlone) {
  TempFolder::WriteFile(files_ / "victim", "victim");
  fs::create_symlink("victim", files_ / "a.hex.part");
  const std::vector<Args> runs = {{"--read", files_ / "a.hex"},
                                  {"--read", files_ / "b.hex", "--trace", files_ / "b.hex.part"}};
  for (const Args& run : runs) {
    SimProcess sim({"--load", kSample});
    ASSERT_TRUE(sim.Ok()) << sim.Error();
    Args args = {"--port", sim.Path()};
    args.insert(args.end(), run.begin(), run.end());
    Cli cli(args, config_.Path());
    ASSERT_TRUE(cli.Started());
    EXPECT_EQ(cli.Wait(), 0) << cli.out << cli.err;
  }
  EXPECT_EQ(fs::read_symlink(files_ / "a.hex.part"), "victim");
  EXPECT_EQ(TempFolder::ReadFile(files_ / "victim"), "victim");
  for (const char* name : {"a.hex", "b.hex"}) {
    const std::string copy = TempFolder::ReadFile(files_ / name);
    EXPECT_EQ(copy.rfind(":020000040000FA\r\n", 0), 0u) << name;
    EXPECT_EQ(copy.find(" -> "), std::string::npos) << name;
    Cli inspect({"--inspect", files_ / name}, config_.Path());
    EXPECT_EQ(inspect.Wait(), 0) << inspect.err;
  }
  const std::string trace = TempFolder::ReadFile(files_ / "b.hex.part");
  EXPECT_NE(trace.find(" | verify-OK\n"), std::string::npos);
  EXPECT_EQ(trace.find(":020000040000FA"), std::string::npos);
  EXPECT_EQ(Names(files_.Path()),
            (std::set<std::string>{"victim", "a.hex.part", "a.hex", "b.hex", "b.hex.part"}));
}

// The disk fills when the copy is written (the whole memory read, the port
// open): exit 1, one line naming OUT and the reason, no file left, and an
// update that wanted the backup erases nothing. A small tmpfs where one can
// be mounted (as root), else a file-size limit on lumoloader-cli.
TEST_F(OutputFilesTest, FullDiskEndsWithOneAndLeavesNoFile) {
  SmallTmpfs small(16 * 1024);  // the copy of the sample is 28 kB
  const std::string folder = small.Ok() ? small.Path() : files_.Path();
  const std::string reason = small.Ok() ? "No space left on device" : "File too large";
  for (bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "--backup" : "--read");
    const std::string transcript = config_ / "transcript.txt";
    SimProcess sim({"--load", kSample, "--transcript", transcript});
    ASSERT_TRUE(sim.Ok()) << sim.Error();
    const std::string out = folder + "/out.hex";
    int status;
    std::string log;
    {
      std::optional<FileSizeLimit> limit;
      if (!small.Ok()) {
        limit.emplace(4096);
        ASSERT_TRUE(limit->Ok());
      }
      Cli cli(Command(backup, sim.Path(), out), config_.Path());
      limit.reset();
      ASSERT_TRUE(cli.Started());
      status = cli.Wait();
      log = cli.out;
    }
    EXPECT_EQ(status, 1) << log;
    EXPECT_NE(log.find("\nCannot write " + out + ": " + reason +
                       ".\n"
                       "Device memory not read: no file written.\n"),
              std::string::npos)
        << log;
    if (backup) {
      EXPECT_NE(log.find("Update not started: nothing was erased.\n"), std::string::npos);
    }
    EXPECT_EQ(log.find(".part"), std::string::npos);
    EXPECT_TRUE(Names(folder).empty());
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_EQ(TempFolder::ReadFile(transcript).find("bootloader 03 "), std::string::npos);
  }
}

// Ctrl+C while the memory is read: once (the run stops between two
// exchanges) and twice (the program ends at once, here while a backup
// update checks a large firmware file, where the first one is seen only
// once the file is decoded). Neither leaves a file.
TEST_F(OutputFilesTest, InterruptLeavesNoFile) {
  {
    SimProcess sim({"--load", kSample, "--baud", "115200"});  // the read takes 33 s
    ASSERT_TRUE(sim.Ok()) << sim.Error();
    Cli cli({"--port", sim.Path(), "--read", files_ / "out.hex"}, config_.Path());
    ASSERT_TRUE(cli.Started());
    ASSERT_TRUE(cli.WaitFor("Reading memory address: ", cli.err)) << cli.out << cli.err;
    EXPECT_EQ(Names(files_.Path()).size(), 1u);  // the temporary file
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(), 130);
    EXPECT_NE(cli.out.find("Operation aborted...\n"), std::string::npos) << cli.out;
    EXPECT_TRUE(Names(files_.Path()).empty());
  }
  {
    SimProcess sim;
    ASSERT_TRUE(sim.Ok()) << sim.Error();
    const std::string large = config_ / "large.hex";
    ASSERT_TRUE(testing::WriteLargeHexFile(large, 48));
    Cli cli({"--port", sim.Path(), "--backup", files_ / "out.hex", large}, config_.Path());
    ASSERT_TRUE(cli.Started());
    ASSERT_TRUE(cli.WaitFor("Validating Velmira firmware HEX file", cli.out)) << cli.out;
    EXPECT_EQ(Names(files_.Path()).size(), 1u);
    EXPECT_EQ(cli.Wait(SIGINT), 130);
    EXPECT_NE(cli.err.find("stopped at once"), std::string::npos) << cli.err;
    EXPECT_TRUE(Names(files_.Path()).empty());
  }
}

// The system calls of a --backup update and of a --read, as strace lists
// them: the copy is flushed, renamed into place and its folder flushed, all
// before the next request goes out, which for the backup is the erase.
TEST_F(OutputFilesTest, CopyIsOnTheDiskBeforeTheErase) {
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace is not installed or may not trace here";
  }
  for (bool backup : {true, false}) {
    SCOPED_TRACE(backup ? "--backup" : "--read");
    SimProcess sim({"--load", kSample});
    ASSERT_TRUE(sim.Ok()) << sim.Error();
    const std::string out = files_ / (backup ? "old.hex" : "copy.hex");
    const std::string calls = config_ / "strace.txt";
    // -x: bytes that are no text in hexadecimal, so the frames can be read.
    Args args = {"strace", "-f", "-qq", "-y", "-x", "-s", "4", "-e", "signal=none"};
    args.insert(args.end(),
                {"-e", "trace=fsync,fdatasync,rename,renameat,renameat2,write", "-o", calls});
    const Args command = testing::CliCommand(Command(backup, sim.Path(), out));
    args.insert(args.end(), command.begin(), command.end());
    testing::ChildOptions options;
    // The leak check of a sanitizer build cannot run under a tracer.
    options.env = {"ASAN_OPTIONS=detect_leaks=0"};
    options.search_path = true;
    testing::ChildProcess cli(args, testing::CliOptions(config_.Path(), options));
    ASSERT_TRUE(cli.Started());
    ASSERT_EQ(cli.Wait(), 0) << cli.out << cli.err;

    std::vector<std::string> lines;
    std::ifstream in(calls);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    auto find = [&](std::size_t from, auto matches) {
      for (std::size_t i = from; i < lines.size(); ++i) {
        if (matches(lines[i])) return i;
      }
      return lines.size();
    };
    auto has = [](const std::string& line, const std::string& a, const std::string& b = "") {
      return line.find(a) != std::string::npos && line.find(b) != std::string::npos;
    };
    // strace pads the result: "fsync(3</tmp/x>)     = 0".
    auto succeeded = [](const std::string& line) {
      return line.size() > 3 && line.compare(line.size() - 3, 3, "= 0") == 0;
    };
    const std::string name = fs::path(out).filename().string();
    const std::size_t file_flush =
        find(0, [&](const std::string& l) { return has(l, "fsync(", "/" + name + "."); });
    const std::size_t rename = find(file_flush, [&](const std::string& l) {
      return has(l, "rename", "\"" + name + "\"") && has(l, ".part\"") && succeeded(l);
    });
    const std::size_t folder_flush = find(
        rename, [&](const std::string& l) { return has(l, "fsync(", "<" + files_.Path() + ">"); });
    const std::size_t next_request = find(
        file_flush, [&](const std::string& l) { return has(l, "write(", "<" + sim.Path() + ">"); });
    ASSERT_LT(file_flush, lines.size());
    EXPECT_TRUE(succeeded(lines[file_flush])) << lines[file_flush];
    ASSERT_LT(rename, lines.size());
    ASSERT_LT(folder_flush, lines.size());
    EXPECT_TRUE(succeeded(lines[folder_flush])) << lines[folder_flush];
    ASSERT_LT(next_request, lines.size());
    EXPECT_LT(file_flush, rename);
    EXPECT_LT(rename, folder_flush);
    EXPECT_LT(folder_flush, next_request);
    // The frame's start pair, then the command: 03 erases, 08 is verify-OK.
    EXPECT_NE(lines[next_request].find(backup ? "\"\\x55\\x55\\x03" : "\"\\x55\\x55\\x08"),
              std::string::npos)
        << lines[next_request];
    EXPECT_EQ(sim.Stop(), 0);
  }
}

}  // namespace
}  // namespace lumo
