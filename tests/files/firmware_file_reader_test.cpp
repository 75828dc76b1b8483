// Reading the firmware file: one read of a regular file; every other kind of
// path is refused from its opened descriptor, naming the path and why.
#include "files/firmware_file_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "support/odd_paths.h"
#include "support/temp_folder.h"

namespace lumo {
namespace {

using testing::BoundedFifo;
using testing::TempFolder;
using testing::WriteSparseFile;

TEST(ReadFirmwareFile, ReadsARegularFileWhole) {
  TempFolder dir;
  // The NUL and 0xFF after the end record show up a read that stops at a NUL, and the CR LF one
  // that translates line ends. The NUL is appended as a char because a plain literal would end
  // there.
  const std::string bytes = std::string(":00000001FF\r\n") + '\0' + "\xFF tail";
  const FirmwareFile file = ReadFirmwareFile(dir.Write("fw.hex", bytes));
  EXPECT_EQ(file.bytes, bytes);
  EXPECT_EQ(file.path, dir / "fw.hex");
  EXPECT_EQ(ReadFirmwareFile(dir.Write("empty.hex", "")).bytes, "");
}

TEST(ReadFirmwareFile, RefusesWhatIsNoRegularFileOrTooLarge) {
  TempFolder dir;
  const std::string folder = dir.Path();
  const std::string fifo = dir / "fifo.hex";
  BoundedFifo bounded(fifo);
  ASSERT_TRUE(bounded.Ok());
  const std::string large = dir / "large.hex";
  // One byte past the limit: 64 MiB is 67108864 bytes, hence the 67108865 in the expected reason.
  ASSERT_TRUE(WriteSparseFile(large, kFirmwareFileLimit + 1));
  const std::string at_limit = dir / "at_limit.hex";
  ASSERT_TRUE(WriteSparseFile(at_limit, kFirmwareFileLimit));

  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {folder, "it is a folder, not a regular file"},
      {fifo, "it is a FIFO (named pipe), not a regular file"},
      {"/dev/zero", "it is a character device, not a regular file"},
      {large, "it holds 67108865 bytes or more, above the limit of 64 MiB"},
      {folder + "/missing.hex", "No such file or directory"},
  };
  for (const Case& c : cases) {
    try {
      ReadFirmwareFile(c.path);
      // Reached only when nothing was thrown; ADD_FAILURE records it and the loop goes on to the
      // other paths.
      ADD_FAILURE() << c.path << ": read";
    } catch (const HexFileError& e) {
      // Searching backwards from position 0 can match only at the start, so 0 means the message
      // begins with this prefix.
      EXPECT_EQ(std::string(e.what()).rfind("cannot read the firmware file " + c.path + ": ", 0),
                0u)
          << e.what();
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
  EXPECT_FALSE(bounded.Fired()) << "the FIFO held its reader";
  // The limit is inclusive: a file of exactly that size is still read whole.
  EXPECT_EQ(ReadFirmwareFile(at_limit).bytes.size(), kFirmwareFileLimit);
}

}  // namespace
}  // namespace lumo
