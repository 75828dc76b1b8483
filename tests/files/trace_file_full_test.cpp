// A trace file that fills up or loses its reader: every way gives the
// system's reason, keeps what fitted, and never ends the program (no SIGXFSZ,
// no SIGPIPE). Each case writes from a child process, so that a file size
// limit or a signal stays there and the child's end shows it survived.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "files/same_file.h"
#include "files/trace_file.h"
#include "support/child_process.h"
#include "support/full_disk.h"
#include "support/temp_folder.h"

namespace lumo {
namespace {

using testing::SmallTmpfs;
using testing::TempFolder;

constexpr std::size_t kCut = 4096;

enum class Kind { kDevFull, kFullTmpfs, kFileSizeLimit, kPipeWithoutReader };

struct Case {
  const char* name;
  Kind kind;
  const char* reason;
  bool cut_at_4k;  // the file keeps exactly the first 4 KiB written
};

class TraceFileFullTest : public ::testing::TestWithParam<Case> {};

// In the child: opens `path` as a trace, writes lines of 100 bytes until one
// is refused (at most 200), and returns the reason.
std::string WriteUntilRefused(const Case& c, const std::string& path) {
  if (c.kind == Kind::kFileSizeLimit) {
    const rlimit limit{kCut, kCut};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
  }
  int reader = -1;
  if (c.kind == Kind::kPipeWithoutReader) {
    ::mkfifo(path.c_str(), 0600);
    reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  }
  std::string why;
  {
    TraceFile file;
    why = file.Open(path);
    if (why.empty()) why = file.Empty();
    if (reader >= 0) ::close(reader);  // the reader goes
    const std::string line = std::string(99, 'x') + "\n";
    for (int i = 0; why.empty() && i < 200; ++i) why = file.Write(line);
  }
  return why.empty() ? "every write went" : why;
}

TEST_P(TraceFileFullTest, TellsTheReasonAndKeepsWhatFitted) {
  const Case& c = GetParam();
  TempFolder folder;
  std::unique_ptr<SmallTmpfs> disk;
  std::string path = folder / "wire.txt";
  if (c.kind == Kind::kDevFull) path = "/dev/full";
  if (c.kind == Kind::kFullTmpfs) {
    disk = std::make_unique<SmallTmpfs>(kCut);
    if (!disk->Ok()) GTEST_SKIP() << disk->Why();
    path = *disk / "wire.txt";
  }

  const auto [reason, status] = testing::RunForked([&] { return WriteUntilRefused(c, path); });
  ASSERT_NE(status, -1);

  // The child went on after the failure and ended by itself.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "status " << status << (WIFSIGNALED(status) ? ", signal " : "")
      << (WIFSIGNALED(status) ? ::strsignal(WTERMSIG(status)) : "");
  EXPECT_EQ(reason, c.reason);
  if (c.cut_at_4k) {
    const std::string text = TempFolder::ReadFile(path);
    EXPECT_EQ(text.size(), kCut);
    EXPECT_EQ(text.substr(0, 100), std::string(99, 'x') + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fillings, TraceFileFullTest,
    ::testing::Values(Case{"DevFull", Kind::kDevFull, "No space left on device", false},
                      Case{"FullTmpfs", Kind::kFullTmpfs, "No space left on device", true},
                      Case{"FileSizeLimit", Kind::kFileSizeLimit, "File too large", true},
                      Case{"PipeWithoutReader", Kind::kPipeWithoutReader, "Broken pipe", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TraceFileOpen, GivesTheSystemsReason) {
  TempFolder folder;
  std::filesystem::create_directories(folder / "locked");
  ::chmod((folder / "locked").c_str(), 0500);
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {folder / "no/such/folder/wire.txt", "No such file or directory"},
      {folder.Path(), "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TraceFile file;
    EXPECT_EQ(file.Open(c.path), c.reason);
  }
  // A folder that may not be written in (root may anyway).
  if (::geteuid() != 0) {
    TraceFile file;
    EXPECT_EQ(file.Open(folder / "locked/wire.txt"), "Permission denied");
  }
}

TEST(TraceFileOpen, ADeviceIsNotEmptiedAndALinkIsTheFileItNames) {
  TraceFile file;
  ASSERT_EQ(file.Open("/dev/null"), "");
  EXPECT_EQ(file.Empty(), "");
  EXPECT_EQ(file.Write("line\n"), "");

  TempFolder folder;
  const std::string firmware = folder / "fw.hex";
  TempFolder::WriteFile(firmware, ":00000001FF\n");
  std::filesystem::create_symlink("fw.hex", folder / "link.hex");
  ASSERT_EQ(file.Open(folder / "link.hex"), "");
  EXPECT_TRUE(file.Is(firmware));
  EXPECT_TRUE(SameFile(folder / "link.hex", firmware));
  file.Close();
  EXPECT_EQ(TempFolder::ReadFile(firmware), ":00000001FF\n");
}

}  // namespace
}  // namespace lumo
