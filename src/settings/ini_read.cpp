#include "settings/ini_read.h"

// Plain bytes in and out: no character-set conversion, so no ICU.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION  // Debian ships the template bodies behind this
#include <SimpleIni.h>

namespace lumo {

std::string ReadIniValue(const std::string& text, const std::string& section,
                         const std::string& key) {
  if (text.empty()) return "";
  CSimpleIniA ini;
  ini.SetUnicode(false);
  ini.SetMultiKey(false);
  ini.SetMultiLine(false);
  if (ini.LoadData(text.data(), text.size()) < 0) return "";
  return ini.GetValue(section.c_str(), key.c_str(), "");
}

}  // namespace lumo
