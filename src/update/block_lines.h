// What the operator reads while the bootloader works through blocks: the
// lines for each block that fails or differs, and the progress, worded for
// the programming, the read of a copy and the comparison with a file.
#pragma once

#include "bootloader/medpic.h"
#include "common/operator_display.h"

namespace lumo {

BlockReporter ProgrammingLines(OperatorDisplay& display);
BlockReporter ReadingLines(OperatorDisplay& display);
BlockReporter ComparingLines(OperatorDisplay& display);

}  // namespace lumo
