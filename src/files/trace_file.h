// The file a wire trace goes to (--trace FILE, LUMOLOADER_TRACE=FILE): an
// AppendFile (files/append_file.h) that can tell whether it is a given file
// and be emptied.
//
//   TraceFile file;
//   if (std::string why = file.Open(path); !why.empty()) ...   // kept as it is
//   if (file.Is(firmware)) ...                                 // never written then
//   file.Empty();                                              // the first run only
//   file.Write(line);                                          // "" or the reason
#pragma once

#include <string>

#include "files/append_file.h"

namespace lumo {

class TraceFile : public AppendFile {
 public:
  // True when the open file is the file `path` names, however spelled and
  // through links too (the same file on disk, not the same name). False
  // when nothing is open or `path` names nothing.
  bool Is(const std::string& path) const;
  // Empties the open file; a device or a pipe has nothing to empty and is
  // left as it is. Returns "" or the reason.
  std::string Empty();
};

}  // namespace lumo
