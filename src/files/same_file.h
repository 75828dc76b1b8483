// Whether two names the operator gave reach one file, so that a file the
// tool writes is never also one it reads or writes for another purpose.
#pragma once

#include <string>

namespace lumo {

// True for one existing file however it is spelled (another folder path, a
// link, a hard link) and for one path of a file still to be made. On Windows
// names that differ only in letter case are one file, as its folders take
// them.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace lumo
