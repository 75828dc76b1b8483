// The window's command line: --help and --version print one short text and
// end the program, as lumoloader-cli does; the window takes no other
// arguments. Read in two steps, because Qt needs a display before it takes
// its own options (-platform, -style...) out of the list.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace lumo::app {

// Before Qt starts: the exit status after --help (-h) or --version, or
// nullopt to go on. Other arguments are left for Qt.
std::optional<int> AnswerHelpOrVersion(const std::vector<std::string>& arguments,
                                       std::ostream& out);

// After Qt took its own options: the usage error's exit status (2) for any
// argument left, or nullopt to open the window. arguments[0] is the program.
std::optional<int> RefuseOtherArguments(const std::vector<std::string>& arguments,
                                        std::ostream& err);

}  // namespace lumo::app
