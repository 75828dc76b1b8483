// Ctrl+C and Ctrl+Break reach the console control handler, which the system
// runs on a thread of its own. The live line uses ANSI sequences where the
// console takes them (Windows 10 and later) and spaces elsewhere.
#include <windows.h>

#include <atomic>
#include <string>

#include "cli/at_once_stop.h"
#include "cli/commands.h"
#include "cli/console.h"

namespace lumo::cli {
namespace {

std::atomic<int> interrupts{0};

void RemoveNamedPaths() {
  ForEachAtOnceStopPath([](const char* path) { DeleteFileA(path); });
}

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (interrupts.fetch_add(1) > 0) {
    static const char message[] = "\nlumoloader-cli: stopped at once\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), message, sizeof message - 1, &written, nullptr);
    RemoveNamedPaths();
    // At once, as on the second SIGINT elsewhere: the port closes with the
    // process.
    TerminateProcess(GetCurrentProcess(), kExitInterrupted);
  }
  return TRUE;
}

bool AnsiConsole() {
  static const bool ansi = [] {
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(handle, &mode)) return false;
    return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  }();
  return ansi;
}

}  // namespace

InterruptGuard::InterruptGuard() {
  interrupts = 0;
  SetConsoleCtrlHandler(OnControl, TRUE);
}

InterruptGuard::~InterruptGuard() { SetConsoleCtrlHandler(OnControl, FALSE); }

int Interrupts() { return interrupts.load(); }

bool ErrorStreamIsLive() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::size_t ErrorStreamColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 1) return static_cast<std::size_t>(columns);
  }
  return 80;
}

std::string EraseLineText(std::size_t columns) {
  if (AnsiConsole()) return "\r\x1b[K";
  return "\r" + std::string(columns > 1 ? columns - 1 : 0, ' ') + "\r";
}

std::string EraseRowsText(std::size_t rows) {
  if (!AnsiConsole()) return {};
  if (rows == 0) return "\r\x1b[J";
  return "\r\x1b[" + std::to_string(rows) + "A\x1b[J";
}

}  // namespace lumo::cli
