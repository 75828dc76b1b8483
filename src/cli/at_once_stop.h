// The files the second Ctrl+C removes as it ends the process, kept where a
// signal (or console control) handler can read them: a fixed buffer of
// paths, each ended by a NUL, never a std::string. RemoveAtOnceStop
// (cli/console.h) names them; each system's handler removes them.
#pragma once

namespace lumo::cli {

// Calls `remove` for every path named, allocating nothing: safe in a
// handler.
void ForEachAtOnceStopPath(void (*remove)(const char* path));

}  // namespace lumo::cli
