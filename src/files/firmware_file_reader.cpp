#include "files/firmware_file_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/file_kind.h"
#include "files/system_file.h"

namespace lumo {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void Refuse(const std::string& path, const std::string& reason) {
  throw HexFileError("cannot read the firmware file " + path + ": " + reason);
}

[[noreturn]] void RefuseSize(const std::string& path, std::uint64_t size) {
  Refuse(path, "it holds " + std::to_string(size) + " bytes or more, above the limit of " +
                   std::to_string(kFirmwareFileLimit >> 20) + " MiB for a firmware file");
}

}  // namespace

FirmwareFile ReadFirmwareFile(const std::string& path) {
  // Not blocking: opening a FIFO for reading would otherwise wait for a
  // writer. The type is then read from the opened descriptor, so the file
  // read is the file checked.
  Descriptor fd(OpenForReading(path));
  if (fd.get() < 0) Refuse(path, std::strerror(errno));
  FileStatus status;
  if (!StatusOf(fd.get(), &status)) Refuse(path, std::strerror(errno));
  if (status.type != FileType::kRegular) Refuse(path, NotRegularFile(status.type));
  const std::uint64_t size = status.size;
  if (size > kFirmwareFileLimit) RefuseSize(path, size);

  FirmwareFile file{path, {}};
  std::string& bytes = file.bytes;
  // One byte more than the size, so a file that grew since is seen growing;
  // it is read on up to the limit.
  bytes.resize(static_cast<std::size_t>(size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (got > kFirmwareFileLimit) RefuseSize(path, got);
      bytes.resize(std::min<std::size_t>(got + (1 << 16), kFirmwareFileLimit + 1));
    }
    const auto n = read(fd.get(), bytes.data() + got, static_cast<unsigned>(bytes.size() - got));
    if (n < 0) {
      if (errno == EINTR) continue;
      Refuse(path, std::strerror(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return file;
}

HexCheck CheckHexFile(const std::string& path) { return CheckHexFile(ReadFirmwareFile(path)); }

FileRefusals DecodeHexFile(const std::string& path, FirmwareImage& image,
                           const std::function<void()>& pump) {
  image = FirmwareImage();
  return DecodeHexFile(ReadFirmwareFile(path), image, pump);
}

}  // namespace lumo
