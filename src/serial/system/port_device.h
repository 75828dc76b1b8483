// The operating-system side of SystemSerialPort: one small set of operations
// per backend. SystemSerialPort keeps the input buffer, the error code and the status
// reports; a device only moves bytes and reports failures as LastErrorCode
// values (a kPort* code or an OS error number).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lumo {

class PortDevice {
 public:
  virtual ~PortDevice() = default;

  // Each returns 0 or the failure's LastErrorCode.
  virtual int Open(const std::string& name) = 0;
  virtual int Configure(int speed) = 0;
  virtual void Close() = 0;
  virtual int Purge() = 0;
  virtual int Drain() = 0;

  // Writes all of `data` unless the port stays unwritable for
  // `stall_timeout_ms` (then kPortTimeout) or fails; returns the bytes
  // written either way.
  virtual std::size_t Write(const std::uint8_t* data, std::size_t count, int stall_timeout_ms,
                            int* error) = 0;
  // Waits up to `timeout_ms` for input, then takes what is there (at most
  // `capacity` bytes). Returns the count; 0 with *error set when nothing came.
  virtual std::size_t Read(std::uint8_t* buffer, std::size_t capacity, int timeout_ms,
                           int* error) = 0;
};

// The serial driver's low-latency flag, which the native device asks for on
// open and puts back on close. Each call returns 0 or an errno; a device
// without the setting (a pseudo-terminal) answers ENOTTY or EINVAL.
struct LowLatencyCalls {
  std::function<int(int fd, bool* on)> get;
  std::function<int(int fd, bool on)> set;
};
// The system's calls (Linux); none elsewhere.
LowLatencyCalls SystemLowLatencyCalls();

// Talks to the device node directly (termios, poll, flock); Linux and macOS.
// On open it keeps the device's line settings and driver flag as they were
// and puts them back on close.
std::unique_ptr<PortDevice> MakeNativePortDevice();
std::unique_ptr<PortDevice> MakeNativePortDeviceWith(LowLatencyCalls calls);
// Talks to the COM port through the Win32 communications API; Windows.
std::unique_ptr<PortDevice> MakeWin32PortDevice();

// The system's own device (the native one on Linux and macOS, the Win32 one on
// Windows). Each device's file defines it for its platform.
std::unique_ptr<PortDevice> MakePlatformPortDevice();

}  // namespace lumo
