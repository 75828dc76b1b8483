// The settings file as a user, an editor or a full disk may leave it: reading
// never fails, and writing one key keeps the value just written and leaves
// the other key of the section as it read before.
#include <cstddef>
#include <cstdint>
#include <string>

#include "scripted_port.h"
#include "serial/settings_file.h"
#include "temp_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const lumo::fuzz::ScratchFile file;
  file.Write(data, size);

  lumo::IniSettingsFile settings(file.Path());
  const std::string speed = settings.Read("Application", "BaudRate");
  (void)settings.Read("Application", "ComPort");

  std::string error;
  if (settings.Write("Application", "ComPort", "COM7", &error)) {
    FUZZ_CHECK(settings.Read("Application", "ComPort") == "COM7");
    FUZZ_CHECK(settings.Read("Application", "BaudRate") == speed);
  } else {
    FUZZ_CHECK(!error.empty());
  }
  return 0;
}
