// The files the tool writes, replaced whole so that they survive a crash or
// a power cut: the new bytes go to a temporary file of a fresh name in the
// target's folder (created exclusively, never through an existing name),
// which is flushed to the disk, renamed over the target, and the folder is
// flushed too. A target that is a symbolic link or exists as anything but a
// regular file (a device, a FIFO, a folder, a socket) is never replaced:
// that is checked when the temporary file is made and again, on the file
// the rename replaces, at the rename. The settings save and the copies of
// the instrument's memory both go through here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/output_file.h"

namespace lumo {

class ReplacementFile : public OutputFile {
 public:
  // Looks at `target` and creates the temporary file beside it. Problem()
  // says when that failed; nothing was created then.
  explicit ReplacementFile(std::string target);
  // Removes the temporary file unless Store put it in place.
  ~ReplacementFile() override;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Empty when the file is ready for Store; else the reason in plain words
  // ("it is a symbolic link", "it is a FIFO (named pipe), not a regular
  // file", "its folder /x does not exist", "Permission denied").
  const std::string& Problem() const { return problem_; }
  const std::string& Path() const override { return target_; }
  // The temporary file's path while it exists; empty once it is gone.
  const std::string& TemporaryPath() const { return temporary_; }

  // Writes `bytes`, flushes the file, renames it over the target and flushes
  // the folder. Once only: a second call (or one after a Problem) fails.
  std::string Store(std::string_view bytes) override;
  // Removes the temporary file now.
  void Discard();

 private:
  // A fresh name for the temporary file beside one named `name`.
  static std::string TemporaryName(const std::string& name);
  static std::string NoFileInFolder(const std::string& folder, const std::string& reason);
  // Discards the temporary file and keeps `reason` as the Problem.
  std::string Refuse(std::string reason);
  void Open();
  // Renames the flushed temporary file over the target; the reason when not.
  std::string Rename();

  std::string target_;
  std::string problem_;
  std::string temporary_;
  std::string folder_;  // target's folder, as opened
  std::string name_;    // target's name in that folder
  std::string temporary_name_;
  // The system's handles: file descriptors (POSIX) or a HANDLE (Windows,
  // which has no folder handle here); -1 when closed.
  std::intptr_t file_ = -1;
  std::intptr_t folder_handle_ = -1;
  unsigned mode_ = 0;  // the replaced file's permissions, kept (POSIX)
  bool stored_ = false;
};

// The whole replace in one call: the empty text, or why it failed (the
// target then keeps what it held).
std::string AtomicReplace(const std::string& target, std::string_view bytes);

}  // namespace lumo
