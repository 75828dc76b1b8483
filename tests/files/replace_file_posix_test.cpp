// The atomic replace where only a POSIX system sets the scene: devices,
// FIFOs, sockets and links as the target, before the temporary file is
// made and in the moment before the rename; a read-only folder and a full
// file system; the permissions of a replaced file.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "files/replace_file.h"
#include "support/full_disk.h"
#include "support/temp_folder.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using testing::FileSizeLimit;
using testing::Names;
using testing::SmallTmpfs;
using testing::TempFolder;

// A character device of its own (the same numbers as /dev/null) where root
// may make one; otherwise the system's /dev/null, which the refusal never
// touches.
std::string DeviceNode(const TempFolder& folder) {
  const std::string path = folder / "device";
  if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) return path;
  return "/dev/null";
}

bool MakeSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

struct Kind {
  const char* name;
  // Puts it at `path` (in `folder`); false when the system would not.
  std::function<bool(const TempFolder& folder, const std::string& path)> make;
  std::string problem;
};

const Kind kKinds[] = {
    {"fifo", [](const TempFolder&, const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; },
     "it is a FIFO (named pipe), not a regular file"},
    {"socket", [](const TempFolder&, const std::string& p) { return MakeSocket(p); },
     "it is a socket, not a regular file"},
    {"device",
     [](const TempFolder& f, const std::string& p) {
       const std::string node = f / "device";
       return ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
              ::rename(node.c_str(), p.c_str()) == 0;
     },
     "it is a character device, not a regular file"},
    {"link to a file",
     [](const TempFolder& f, const std::string& p) {
       TempFolder::WriteFile(f / "target", "target");
       return ::symlink("target", p.c_str()) == 0;
     },
     "it is a symbolic link"},
    {"dangling link",
     [](const TempFolder&, const std::string& p) { return ::symlink("nowhere", p.c_str()) == 0; },
     "it is a symbolic link"},
    {"link to a folder",
     [](const TempFolder&, const std::string& p) { return ::symlink("/", p.c_str()) == 0; },
     "it is a symbolic link"},
};

// What was at the path is still there afterwards, as it was.
void ExpectUnchanged(const std::string& path, const fs::file_status& before) {
  std::error_code ec;
  EXPECT_EQ(fs::symlink_status(path, ec).type(), before.type()) << path;
  if (before.type() == fs::file_type::symlink) {
    EXPECT_EQ(fs::read_symlink(path).string().empty(), false);
  }
}

TEST(ReplaceFilePosixTest, NoRegularFileIsRefusedBeforeTheTemporaryFileIsMade) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    TempFolder folder;
    const std::string path = folder / "out.hex";
    if (!kind.make(folder, path)) {
      EXPECT_NE(std::string(kind.name), "fifo");
      continue;  // a device node without the right to make one
    }
    const auto before = fs::symlink_status(path);
    const auto names = Names(folder.Path());
    ReplacementFile file(path);
    EXPECT_EQ(file.Problem(), kind.problem);
    EXPECT_EQ(file.Store("x"), kind.problem);
    ExpectUnchanged(path, before);
    EXPECT_EQ(Names(folder.Path()), names);
    if (fs::exists(folder / "target")) {
      EXPECT_EQ(TempFolder::ReadFile(folder / "target"), "target");
    }
  }
  TempFolder folder;
  const std::string device = DeviceNode(folder);
  EXPECT_EQ(ReplacementFile(device).Problem(), "it is a character device, not a regular file");
  EXPECT_TRUE(fs::is_character_file(device));
}

// Each kind put in the target's place between the making of the temporary
// file and the rename, over a regular file and where there was none: the
// file the rename would replace is looked at, not the name checked before.
TEST(ReplaceFilePosixTest, NoRegularFileIsRefusedAtTheRename) {
  for (bool was_a_file : {false, true}) {
    for (const Kind& kind : kKinds) {
      SCOPED_TRACE(std::string(kind.name) + (was_a_file ? " over a file" : " over nothing"));
      TempFolder folder;
      const std::string path = folder / "out.hex";
      if (was_a_file) TempFolder::WriteFile(path, "old");
      ReplacementFile file(path);
      ASSERT_EQ(file.Problem(), "");
      const std::string temporary = file.TemporaryPath();
      std::error_code ec;
      fs::remove(path, ec);
      if (!kind.make(folder, path)) continue;
      const auto before = fs::symlink_status(path);
      EXPECT_EQ(file.Store("new"), kind.problem);
      ExpectUnchanged(path, before);
      EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
      if (fs::exists(folder / "target")) {
        EXPECT_EQ(TempFolder::ReadFile(folder / "target"), "target");
      }
    }
  }
}

TEST(ReplaceFilePosixTest, PlantedPartLinkIsNotFollowed) {
  TempFolder folder;
  const std::string path = folder / "out.hex";
  TempFolder::WriteFile(folder / "victim", "victim");
  ASSERT_EQ(::symlink("victim", (path + ".part").c_str()), 0);
  EXPECT_EQ(AtomicReplace(path, "new"), "");
  EXPECT_EQ(TempFolder::ReadFile(path), "new");
  EXPECT_EQ(fs::read_symlink(path + ".part"), "victim");
  EXPECT_EQ(TempFolder::ReadFile(folder / "victim"), "victim");
  EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"out.hex", "out.hex.part", "victim"}));
}

TEST(ReplaceFilePosixTest, ReadOnlyFolderIsRefusedWithTheSystemsReason) {
  // Root writes into any folder whatever its permissions: a read-only file
  // system then, where one can be mounted.
  SmallTmpfs read_only(64 * 1024, true);
  TempFolder folder;
  std::string where = folder.Path();
  std::string reason = "Permission denied";
  if (read_only.Ok()) {
    where = read_only.Path();
    reason = "Read-only file system";
  } else {
    ASSERT_EQ(::chmod(where.c_str(), 0555), 0);
  }
  ReplacementFile file(where + "/out.hex");
  EXPECT_EQ(file.Problem(), "no file can be created in its folder " + where + " (" + reason + ")");
  ::chmod(where.c_str(), 0755);
  EXPECT_TRUE(Names(where).empty());
}

// The disk fills while the file is written: the target keeps what it held
// and nothing else is left. A small tmpfs where it can be mounted (as
// root), else a file-size limit stops the write.
TEST(ReplaceFilePosixTest, FullDiskLeavesTheTargetAsItWasAndNoTemporaryFile) {
  SmallTmpfs small(16 * 1024);
  TempFolder fallback;
  const std::string where = small.Ok() ? small.Path() : fallback.Path();
  const std::string path = where + "/out.hex";
  TempFolder::WriteFile(path, "old");
  ReplacementFile file(path);
  ASSERT_EQ(file.Problem(), "");
  std::string problem;
  if (small.Ok()) {
    problem = file.Store(std::string(64 * 1024, 'x'));
    EXPECT_EQ(problem, "No space left on device");
  } else {
    {
      FileSizeLimit limit(4096);
      ASSERT_TRUE(limit.Ok());
      problem = file.Store(std::string(64 * 1024, 'x'));
    }
    EXPECT_EQ(problem, "File too large");
  }
  EXPECT_EQ(file.TemporaryPath(), "");
  EXPECT_EQ(TempFolder::ReadFile(path), "old");
  EXPECT_EQ(Names(where), std::set<std::string>{"out.hex"});
}

TEST(ReplaceFilePosixTest, ReplacedFileKeepsItsPermissionsNewOneTakesTheUmask) {
  TempFolder folder;
  const std::string kept = folder / "kept.hex";
  TempFolder::WriteFile(kept, "old");
  ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
  ASSERT_EQ(AtomicReplace(kept, "new"), "");
  struct stat info {};
  ASSERT_EQ(::stat(kept.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  const mode_t mask = ::umask(027);
  ASSERT_EQ(AtomicReplace(folder / "new.hex", "new"), "");
  ::umask(mask);
  ASSERT_EQ(::stat((folder / "new.hex").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

}  // namespace
}  // namespace lumo
