// How a file that is not a regular file is named: the firmware file's read
// and the atomic replace refuse such a file in these words.
#pragma once

#include <string>

#include "files/system_file.h"

namespace lumo {

// "it is a FIFO (named pipe), not a regular file"; empty for a regular file.
std::string NotRegularFile(FileType type);

}  // namespace lumo
