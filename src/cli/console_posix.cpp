// Ctrl+C is SIGINT; the live line is drawn with ANSI sequences.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "cli/commands.h"
#include "cli/console.h"

namespace lumo::cli {
namespace {

std::atomic<int> interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs it");
struct sigaction previous {};

// The path RemoveAtOnceStop named, read by the handler: unlink is safe
// there, a std::string is not.
char remove_path[4096];
std::atomic<bool> remove_set{false};

extern "C" void OnInterrupt(int) {
  if (interrupts.fetch_add(1) > 0) {
    static const char message[] = "\nlumoloader-cli: stopped at once\n";
    (void)!::write(STDERR_FILENO, message, sizeof message - 1);
    if (remove_set.load()) ::unlink(remove_path);
    ::_exit(kExitInterrupted);
  }
}

}  // namespace

InterruptGuard::InterruptGuard() {
  interrupts = 0;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &previous);
}

InterruptGuard::~InterruptGuard() { ::sigaction(SIGINT, &previous, nullptr); }

int Interrupts() { return interrupts.load(); }

void RemoveAtOnceStop(const std::string& path) {
  remove_set = false;
  if (path.empty() || path.size() >= sizeof remove_path) return;
  std::memcpy(remove_path, path.c_str(), path.size() + 1);
  remove_set = true;
}

bool ErrorStreamIsLive() { return ::isatty(STDERR_FILENO) == 1; }

std::size_t ErrorStreamColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
  return 80;
}

std::string EraseLineText(std::size_t) { return "\r\x1b[K"; }

}  // namespace lumo::cli
