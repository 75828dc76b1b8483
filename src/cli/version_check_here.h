// The version check in this process (QtCore and QtNetwork).
#pragma once

namespace lumo::cli {

// Prints the check's log lines on stdout; returns kExitOk when a published
// version was read and compared, kExitFailed when none could be.
int RunVersionCheckHere();

}  // namespace lumo::cli
