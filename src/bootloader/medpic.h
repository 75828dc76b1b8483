// The bootloader's commands on top of the frame layer (medpic_frames.h):
// identity and version, erase, block writes with a read-back comparison after
// every block, and the closing verify-OK.
#pragma once

#include <cstdint>
#include <string>

#include "common/operator_display.h"
#include "common/result_code.h"
#include "common/run_control.h"
#include "common/timing.h"
#include "firmware/hexfile.h"
#include "serial/serial_port.h"

namespace lumo {

struct MemoryRequest {
  std::uint8_t Command = 0;
  std::int32_t DataLength = 0;
  std::int32_t DeviceAddress = 0;
  std::int32_t ChunkBytes = 0;
  std::uint8_t AddressScale = 0;
  std::int32_t Retries = 0;
};

inline constexpr int kDeviceIdentity = 16654;  // 0x410E, the instrument's bootloader

class Bootloader {
 public:
  Bootloader(SerialPort& port, OperatorDisplay& display, RunControl& control,
             int frame_byte_timeout_ms = Timing{}.frame_byte_timeout_ms);

  ResultCode ReadMemory(const MemoryRequest& request, std::uint8_t* out, int out_size);
  ResultCode EraseBlocks(std::int32_t address, int page_count, int retries);
  ResultCode WriteMemory(const MemoryRequest& request, const std::uint8_t* data);
  ResultCode VerifyMemory(const MemoryRequest& request, const std::uint8_t* data);
  ResultCode ReadBootVersion(std::string& text);
  ResultCode ReadDeviceId();
  ResultCode EraseRange(std::int32_t first, std::int32_t last);
  ResultCode ProgramRows(int chunk_bytes, int address_scale, std::uint8_t command,
                         const RowLines& rows);
  ResultCode SendVerifyOk();

 private:
  SerialPort& port_;
  OperatorDisplay& display_;
  RunControl& control_;
  int frame_byte_timeout_ms_;
};

}  // namespace lumo
