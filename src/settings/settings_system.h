// What the settings file asks of the system: the program's folder, the
// user's home from the user database, and the lock that makes saves take
// turns. One definition per system, in settings/system/settings_system_posix.cpp
// and settings_system_win32.cpp, chosen by the build.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lumo {

// The folder of this program's file; "." when the system does not tell.
std::string ProgramFolder();

// The home folder from the user database, for when HOME is unset; nothing
// where the system has no such database (Windows).
std::optional<std::string> AccountHome();

// An open lock file: a descriptor, or a Windows HANDLE.
using FileLockHandle = std::intptr_t;

// Opens `path` (created when missing, the folder must exist) and waits until
// this open file holds the exclusive lock on it: another program's, or
// another open file's in this program, is waited for. Returns the handle, or
// nothing with the system's reason in *problem.
std::optional<FileLockHandle> TakeFileLock(const std::string& path, std::string* problem);

// Lets the lock go and closes the file.
void ReleaseFileLock(FileLockHandle handle);

}  // namespace lumo
