// The file a wire trace goes to (--trace FILE, LUMOLOADER_TRACE=FILE). Each
// write goes straight to the system, so a crash keeps what went before, and
// tells whether the whole text went and, if not, why, in the system's words
// ("No space left on device"): a full disk, /dev/full or a file size limit
// are reported, not swallowed by a stream's buffer.
//
//   TraceFile file;
//   if (std::string why = file.Open(path); !why.empty()) ...   // kept as it is
//   if (file.Is(firmware)) ...                                 // never written then
//   file.Empty();                                              // the first run only
//   file.Write(line);                                          // "" or the reason
#pragma once

#include <string>
#include <string_view>

namespace lumo {

class TraceFile {
 public:
  TraceFile() = default;
  ~TraceFile() { Close(); }
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // Opens `path` for writing at its end, creating it when it is missing;
  // what it holds stays as it is. Returns "" or the reason it cannot be
  // opened. Another file still open is closed first.
  std::string Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  // True when the open file is the file `path` names, however spelled and
  // through links too (the same file on disk, not the same name). False
  // when nothing is open or `path` names nothing.
  bool Is(const std::string& path) const;
  // Empties the open file; a device or a pipe has nothing to empty and is
  // left as it is. Returns "" or the reason.
  std::string Empty();
  // Writes all of `text` after what the file holds. Returns "" or the reason
  // it could not (what went before the failure stays in the file).
  std::string Write(std::string_view text);
  void Close();

 private:
  int fd_ = -1;
  bool pipe_ = false;  // a pipe or a socket: a write may raise SIGPIPE
};

}  // namespace lumo
