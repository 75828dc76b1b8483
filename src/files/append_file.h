// A file written at its end, each write straight to the system: what the
// log files (--log-dir) and the wire trace are written through. A crash
// keeps what went before, and every write tells whether the whole text went
// and, if not, why, in the system's words ("No space left on device"): a full
// disk, /dev/full or a file size limit are reported, not swallowed by a
// stream's buffer; a pipe whose reader has gone fails the write (EPIPE)
// rather than ending the program.
#pragma once

#include <string>
#include <string_view>

namespace lumo {

class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile() { Close(); }
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Makes the file at `path`, which must not exist yet. Returns "" or the
  // reason in the system's words ("File exists", "Permission denied").
  // Another file still open is closed first.
  std::string Create(const std::string& path);
  // Opens `path` for writing at its end, creating it when it is missing;
  // what it holds stays as it is. Returns "" or the reason it cannot be
  // opened. Another file still open is closed first.
  std::string Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  // Writes all of `text` after what the file holds. Returns "" or the reason
  // it could not (what went before the failure stays in the file).
  std::string Write(std::string_view text);
  void Close();

 protected:
  // The open file's descriptor, -1 when none is open.
  int Descriptor() const { return fd_; }

 private:
  // Takes `fd` from an open call: "" or the reason it failed.
  std::string Take(int fd);

  int fd_ = -1;
  bool pipe_ = false;  // a pipe or a socket: a write may raise SIGPIPE
};

}  // namespace lumo
