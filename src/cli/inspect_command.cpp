/*
 * Turns down every inspection with one line on stderr and kExitFailed.
 */
#include <iostream>

#include "cli/commands.h"

namespace lumo::cli {

int RunInspect(const std::string& /*unused*/) {
  std::cerr << "lumoloader-cli: not available yet\n";
  return kExitFailed;
}

}  // namespace lumo::cli
