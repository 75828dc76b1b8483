// --check-version where the program is built without Qt's network module
// (the Windows build): it says so instead of guessing.
#include <iostream>

#include "cli/commands.h"

namespace lumo::cli {

int RunCheckVersion() {
  std::cerr << "lumoloader-cli: --check-version is not available in this build; "
               "the Lumoloader window checks for a newer version when it starts\n";
  return kExitFailed;
}

}  // namespace lumo::cli
