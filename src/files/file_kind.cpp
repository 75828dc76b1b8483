/*
 * Puts a file's type into the words of a refusal, where an empty text means the file is regular.
 */
#include "files/file_kind.h"

namespace lumo {
namespace {

const char* KindOf(FileType type) {
  switch (type) {
    case FileType::kFolder:
      return "a folder";
    case FileType::kCharacterDevice:
      return "a character device";
    case FileType::kFifo:
      return "a FIFO (named pipe)";
    case FileType::kBlockDevice:
      return "a block device";
    case FileType::kSocket:
      return "a socket";
    // Only kOther gets this far from NotRegularFile, which answers kRegular before it asks here.
    case FileType::kRegular:
    case FileType::kOther:
      break;
  }
  return "not a file";
}

}  // namespace

std::string NotRegularFile(FileType type) {
  if (type == FileType::kRegular) return {};
  return std::string("it is ") + KindOf(type) + ", not a regular file";
}

}  // namespace lumo
