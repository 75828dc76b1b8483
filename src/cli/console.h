// The terminal side of lumoloader-cli, one file per system: Ctrl+C during an
// update and the live progress line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lumo::cli {

// While it lives, the first Ctrl+C is only counted (the update polls
// Interrupts() and stops between two exchanges); the second one ends the
// process at once with kExitInterrupted. The previous handling comes back
// when it is destroyed.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
};

// Ctrl+C presses since the last InterruptGuard was made.
int Interrupts();

// The files that the second Ctrl+C removes as it ends the process (the
// temporary files of the copies being made, one a port); none for none.
void RemoveAtOnceStop(const std::vector<std::string>& paths);

// True when stderr is a terminal (or a console) that can show a live line.
bool ErrorStreamIsLive();

// The width of that terminal; 80 when it does not say.
std::size_t ErrorStreamColumns();

// What returns the cursor to the start of the live line and clears it.
std::string EraseLineText(std::size_t columns);

// What takes the cursor from the line below a block of `rows` live lines to
// the block's first line and clears the block; empty where the terminal
// cannot move up (the block is then not drawn).
std::string EraseRowsText(std::size_t rows);

}  // namespace lumo::cli
