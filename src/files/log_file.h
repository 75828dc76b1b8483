// The log as a text file, in the one form the window's "Save log" and
// lumoloader-cli --log-dir both write: every row followed by CR LF, a log
// line that holds a CR, an LF or a CR LF of its own (the file-name line)
// being as many rows. A run's log file is written as it goes through an
// AppendFile (files/append_file.h), so a crash leaves it up to its last line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// The rows one log line shows as: split at CR LF, CR and LF.
std::vector<std::string> LogRows(std::string_view line);
// The file's text for these rows.
std::string LogFileText(const std::vector<std::string>& rows);

}  // namespace lumo
