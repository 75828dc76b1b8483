// One update run of the window, in this process (see window_run.cpp).
#pragma once

#include <string>

namespace lumo::bench {

// Runs the update of `firmware` on `port` at `baud` with the real window
// offscreen; `home` is an empty folder for its settings. 0 when the run
// completed.
int RunWindowUpdate(const std::string& port, const std::string& firmware, int baud,
                    const std::string& home);

}  // namespace lumo::bench
