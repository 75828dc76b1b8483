// What Linux offers a serial device beyond <termios.h>, kept apart because
// its kernel headers cannot share a file with <termios.h>: the line settings
// with exact speeds (termios2), arbitrary speeds (BOTHER) and the serial
// driver's low-latency flag.
#pragma once

#ifdef __linux__

#include <cstddef>

namespace lumo::linux_serial {

// A device's line settings as the kernel holds them, speeds exact.
struct LineSettings {
  alignas(8) unsigned char bytes[64];
  bool saved = false;
};

// Each returns 0 or an errno.
int SaveLineSettings(int fd, LineSettings* settings);
int RestoreLineSettings(int fd, const LineSettings& settings);

// Input and output speed `speed` bit/s through the arbitrary-rate interface.
// kPortWrongParameter when the driver settles more than 2 % away from it
// (the most two ends of an asynchronous line may differ); an errno when the
// request fails.
int SetArbitrarySpeed(int fd, int speed);
// The output speed the device runs at, in bit/s; 0 when it cannot be read.
int CurrentSpeed(int fd);

// The serial driver's low-latency flag (ASYNC_LOW_LATENCY): input is handed
// on at once instead of on the driver's timer. ENOTTY or EINVAL where the
// device has no such setting (a pseudo-terminal, many USB drivers without it).
int GetLowLatency(int fd, bool* on);
int SetLowLatency(int fd, bool on);

}  // namespace lumo::linux_serial

#endif  // __linux__
