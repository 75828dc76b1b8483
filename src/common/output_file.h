// A file that a run writes whole, such as the copy of the instrument's memory
// (--read, --backup). The front end makes it ready before any port opens, so
// a file that cannot be written stops the command before the instrument is
// touched; the run only hands it the finished text. files/replace_file.h is
// the system's side of it.
#pragma once

#include <string>
#include <string_view>

namespace lumo {

class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // The name the operator gave, for the log.
  virtual const std::string& Path() const = 0;
  // Makes `bytes` the whole file, on the disk, before it returns. The empty
  // text when it is done; else why not, in plain words, and nothing of it is
  // left behind.
  virtual std::string Store(std::string_view bytes) = 0;
};

}  // namespace lumo
