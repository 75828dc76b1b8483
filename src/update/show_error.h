// Turns a failing Result code from the serial port or a protocol operation
// into the three log lines the operator reads: what failed, then how to
// recover.
#pragma once

#include "common/operator_display.h"
#include "common/result_code.h"

namespace lumo {

// The two lines after the first one, the same for every failure.
inline constexpr char kErrorCableHint[] =
    "Please verify connection cable and set the instrument into firmware programming mode.";
inline constexpr char kErrorRecoverHint[] =
    "To recover the instrument from communication error occurred during firmware updating, "
    "press up and down arrows for four seconds and retry.";

void ShowError(OperatorDisplay& display, ResultCode code);

}  // namespace lumo
