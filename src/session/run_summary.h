// The closing summary of a completed update: what was written and how long
// it took, "40 program blocks and 48 resource records written in 6.8 s."
// Both front ends show it: the window on its progress line, lumoloader-cli
// after its log. It is made from what the run counted as it wrote
// (RunResult), never from what the progress line showed.
#pragma once

#include <string>

#include "update/run_request.h"

namespace lumo {

// The run's counts and its time, in tenths of a second.
std::string SummaryText(const RunResult& result);

}  // namespace lumo
