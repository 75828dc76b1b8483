// Reading one key of an INI text, as the settings file and the versions file
// are read: the one place the INI reader is compiled.
#pragma once

#include <string>

namespace lumo {

// The value of `key` in `section` (letter case aside; of a key written twice
// the last), or "" when the text names none or cannot be read as INI.
std::string ReadIniValue(const std::string& text, const std::string& section,
                         const std::string& key);

}  // namespace lumo
