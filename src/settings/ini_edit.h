// Setting one key of an INI text by editing lines, so that everything else
// in the file keeps its bytes: comments, blank lines, other sections, keys
// written twice, the letter case of names and the line ends.
//
// The text must be one a person could have written: UTF-8 (a byte-order mark
// allowed) without control characters other than tabs and line ends, and
// every line a section header, a key line, a comment or blank. Anything else
// may be a file that is not a settings file at all, so it is not edited.
#pragma once

#include <string>

namespace lumo {

struct IniEdit {
  std::string text;     // the edited text, when `problem` is empty
  std::string problem;  // why the text was not edited: a clause for a sentence
};

// Sections and keys match as the reader matches them: letter case aside,
// blanks around the name ignored. The key's last line in the section (the
// one the reader keeps) gets the new value; without one, a key line is
// added after the section's last key (or its header), and without the
// section, the section is added at the end. `value` must fit on one line
// without blanks at its ends, or it could not be read back as it is.
IniEdit SetIniValue(const std::string& text, const std::string& section, const std::string& key,
                    const std::string& value);

}  // namespace lumo
