// Ctrl+C is SIGINT; the live line is drawn with ANSI sequences.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "cli/at_once_stop.h"
#include "cli/commands.h"
#include "cli/console.h"

namespace lumo::cli {
namespace {

std::atomic<int> interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs it");
struct sigaction previous {};

void RemoveNamedPaths() {
  ForEachAtOnceStopPath([](const char* path) { ::unlink(path); });
}

extern "C" void OnInterrupt(int) {
  // fetch_add returns the count before this press: 0 on the first, which is only counted, 1 on the
  // second, which ends the process here.
  if (interrupts.fetch_add(1) > 0) {
    // Raw write and _exit stand in for stdio and exit, which a signal handler must not call.
    static const char message[] = "\nlumoloader-cli: stopped at once\n";
    (void)!::write(STDERR_FILENO, message, sizeof message - 1);
    RemoveNamedPaths();
    ::_exit(kExitInterrupted);
  }
}

}  // namespace

InterruptGuard::InterruptGuard() {
  // Cleared before the handler goes in, so that a press right after sigaction still counts.
  interrupts = 0;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &previous);
}

InterruptGuard::~InterruptGuard() { ::sigaction(SIGINT, &previous, nullptr); }

int Interrupts() { return interrupts.load(); }

bool ErrorStreamIsLive() { return ::isatty(STDERR_FILENO) == 1; }

std::size_t ErrorStreamColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
  return 80;
}

std::string EraseLineText(std::size_t) { return "\r\x1b[K"; }

std::string EraseRowsText(std::size_t rows) {
  // Terminals take a move up by 0 as a move up by 1, so zero rows need a sequence without the
  // move.
  if (rows == 0) return "\r\x1b[J";
  return "\r\x1b[" + std::to_string(rows) + "A\x1b[J";
}

}  // namespace lumo::cli
