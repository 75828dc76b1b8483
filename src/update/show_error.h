// Turns a failing Result code from the serial port or a protocol operation
// into the three log lines the operator reads: what failed, then how to
// recover.
#pragma once

#include "common/operator_display.h"
#include "common/result_code.h"

namespace lumo {

void ShowError(OperatorDisplay& display, ResultCode code);

}  // namespace lumo
