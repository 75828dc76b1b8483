// The one place where the protocols' failures become the operator's words:
// ShowError's three log lines (what failed, then how to recover) and the line
// for a block whose read-back differs.
#pragma once

#include <string>

#include "bootloader/medpic.h"
#include "common/operator_display.h"
#include "instrument/instrumentlink.h"

namespace lumo {

// The two lines after the first one, the same for every failure.
inline constexpr char kErrorCableHint[] =
    "Please verify connection cable and set the instrument into firmware programming mode.";
inline constexpr char kErrorRecoverHint[] =
    "To recover the instrument from communication error occurred during firmware updating, "
    "press up and down arrows for four seconds and retry.";

void ShowError(OperatorDisplay& display, const BootloaderResult& result);
void ShowError(OperatorDisplay& display, const SentenceResult& result);

// "Error: -12 verifying memory address: 000080" for the block at `address`
// (six hexadecimal digits) whose read-back differs from what was written.
std::string MismatchLine(const std::string& address);

}  // namespace lumo
