// The atomic replace, the part that is the same on every system; what
// differs (opening, writing, the rename) is in files/system/replace_file_*.cpp.
#include "files/replace_file.h"

#include <cstdint>
#include <random>
#include <utility>

namespace lumo {
namespace {

// Far below any file system's limit on a name, with room for the suffix.
constexpr std::size_t kLongestKeptName = 200;

// Eight letters and digits from the system's random source: a name nobody
// can plant in advance.
std::string RandomSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device source;
  std::uint64_t bits = (static_cast<std::uint64_t>(source()) << 32) ^ source();
  std::string suffix;
  for (int i = 0; i < 8; ++i) {
    suffix.push_back(kLetters[bits % 36]);
    bits /= 36;
  }
  return suffix;
}

}  // namespace

std::string ReplacementFile::TemporaryName(const std::string& name) {
  return name.substr(0, kLongestKeptName) + "." + RandomSuffix() + ".part";
}

std::string ReplacementFile::NoFileInFolder(const std::string& folder,
                                            const std::string& reason) {
  return "no file can be created in its folder " + folder + " (" + reason + ")";
}

ReplacementFile::ReplacementFile(std::string target) : target_(std::move(target)) { Open(); }

std::string ReplacementFile::Refuse(std::string reason) {
  Discard();
  problem_ = std::move(reason);
  return problem_;
}

std::string AtomicReplace(const std::string& target, std::string_view bytes) {
  ReplacementFile file(target);
  if (!file.Problem().empty()) return file.Problem();
  return file.Store(bytes);
}

}  // namespace lumo
