// The versions file fetched from the web server, whatever it holds: the
// published version is read from it and compared with the tool's own.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "temp_file.h"
#include "versioncheck/version_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const lumo::fuzz::ScratchFile file;
  file.Write(data, size);

  const std::string published = lumo::versioncheck::ReadPublishedVersion(file.Path());
  const bool newer = lumo::versioncheck::IsNewerVersion(published, "1.3.0");
  // The same version is never newer than itself.
  FUZZ_CHECK(!lumo::versioncheck::IsNewerVersion(published, published));
  if (newer) FUZZ_CHECK(!lumo::versioncheck::IsNewerVersion("1.3.0", published));

  // Any two texts: at most one of them is newer than the other.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = text.find('\n');
  if (cut != std::string::npos) {
    const std::string a = text.substr(0, cut);
    const std::string b = text.substr(cut + 1);
    FUZZ_CHECK(!(lumo::versioncheck::IsNewerVersion(a, b) && lumo::versioncheck::IsNewerVersion(b, a)));
  }
  return 0;
}
