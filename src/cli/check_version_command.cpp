#include <iostream>

#include "cli/commands.h"

namespace lumo::cli {

int RunCheckVersion() {
  std::cerr << "lumoloader-cli: not available yet\n";
  return kExitFailed;
}

}  // namespace lumo::cli
