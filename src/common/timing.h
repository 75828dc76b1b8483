// The plain pause under every wait of a run.
#pragma once

namespace lumo {

// Blocks the calling thread; no events run meanwhile.
void Pause(int milliseconds);

}  // namespace lumo
