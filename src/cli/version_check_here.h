// The version check in this process (QtCore and QtNetwork).
#pragma once

namespace lumo::cli {

// Prints the check's log lines on stdout; returns kExitOk.
int RunVersionCheckHere();

}  // namespace lumo::cli
