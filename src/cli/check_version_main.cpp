// lumoloader-check-version: the version check for lumoloader-cli
// --check-version, which runs this program from its own folder so that it
// need not load Qt itself. Takes no arguments.
#include "cli/version_check_here.h"

int main() { return lumo::cli::RunVersionCheckHere(); }
