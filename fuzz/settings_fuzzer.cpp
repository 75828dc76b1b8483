// The settings file as a user, an editor or a full disk may leave it: reading
// never fails; a save either leaves the file byte for byte as it was or
// changes only one line of the two keys, keeps the value just written and
// leaves the other key of the section as it read before.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_check.h"
#include "settings/settings_file.h"
#include "support/settings_save_check.h"
#include "temp_file.h"

namespace {

std::string ReadBack(const std::string& path) {
  std::string text;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const lumo::fuzz::ScratchFile file;
  file.Write(data, size);
  const std::string before(reinterpret_cast<const char*>(data), size);

  lumo::IniSettingsFile settings(file.Path());
  const std::string speed = settings.Read("Application", "BaudRate");
  (void)settings.Read("Application", "ComPort");

  std::string error;
  const bool saved = settings.Write("Application", "ComPort", "COM7", &error);
  const std::string after = ReadBack(file.Path());
  if (saved) {
    FUZZ_CHECK(lumo::testing::SaveChangeProblem(before, after).empty());
    FUZZ_CHECK(settings.Read("Application", "ComPort") == "COM7");
    FUZZ_CHECK(settings.Read("Application", "BaudRate") == speed);
  } else {
    FUZZ_CHECK(!error.empty());
    FUZZ_CHECK(after == before);
  }
  return 0;
}
