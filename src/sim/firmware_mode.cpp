// Placeholder: answers nothing until the firmware mode lands.
#include "sim/firmware_mode.h"

namespace lumo::sim {

FirmwareMode::FirmwareMode(FirmwareOptions options) : options_(std::move(options)) {}

void FirmwareMode::Receive(const std::uint8_t*, std::size_t, std::vector<std::uint8_t>&) {}

bool FirmwareMode::TakeResetRequest() {
  bool pending = reset_pending_;
  reset_pending_ = false;
  return pending;
}

}  // namespace lumo::sim
