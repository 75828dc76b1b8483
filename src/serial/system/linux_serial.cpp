/*
 * Reads and changes line settings through the kernel's ioctls. The functions that change a setting
 * read the current structure first, alter a few fields and write it back, so the other settings
 * survive.
 */
#ifdef __linux__

#include "serial/system/linux_serial.h"

// The kernel's own definitions; <termios.h> must not be included here.
#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "serial/result_code.h"

namespace lumo::linux_serial {
namespace {

// The header holds the settings as plain bytes to stay free of kernel types; these checks keep the
// copies below within that buffer.
static_assert(sizeof(termios2) <= sizeof(LineSettings::bytes));
static_assert(alignof(termios2) <= 8);

// Never 0, which callers would take for success.
int Errno() { return errno != 0 ? errno : EIO; }

}  // namespace

int SaveLineSettings(int fd, LineSettings* settings) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return Errno();
  std::memcpy(settings->bytes, &t, sizeof t);
  settings->saved = true;
  return 0;
}

int RestoreLineSettings(int fd, const LineSettings& settings) {
  // Without a successful save the bytes mean nothing, so the device is left alone.
  if (!settings.saved) return 0;
  termios2 t{};
  std::memcpy(&t, settings.bytes, sizeof t);
  return ::ioctl(fd, TCSETS2, &t) == 0 ? 0 : Errno();
}

int SetArbitrarySpeed(int fd, int speed) {
  if (speed <= 0) return kPortWrongParameter;
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return Errno();
  // The input speed has its own bits, IBSHIFT higher; both sets must be cleared before BOTHER goes
  // in, or old rate bits would mix with it.
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = static_cast<speed_t>(speed);
  t.c_ospeed = static_cast<speed_t>(speed);
  if (::ioctl(fd, TCSETS2, &t) != 0) return errno == EINVAL ? kPortWrongParameter : Errno();
  // The driver writes back the speed it settled on; a request it cannot meet
  // is not refused, only answered with another speed.
  termios2 got{};
  if (::ioctl(fd, TCGETS2, &got) != 0) return Errno();
  long off = std::labs(static_cast<long>(got.c_ospeed) - speed);
  // The 2 % limit in whole numbers: at 250000 bit/s a rate 5000 off still passes, 5001 does not.
  return off * 50 <= speed ? 0 : kPortWrongParameter;
}

int CurrentSpeed(int fd) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return 0;
  return static_cast<int>(t.c_ospeed);
}

int GetLowLatency(int fd, bool* on) {
  serial_struct serial{};
  if (::ioctl(fd, TIOCGSERIAL, &serial) != 0) return Errno();
  *on = (serial.flags & ASYNC_LOW_LATENCY) != 0;
  return 0;
}

int SetLowLatency(int fd, bool on) {
  serial_struct serial{};
  if (::ioctl(fd, TIOCGSERIAL, &serial) != 0) return Errno();
  if (on) {
    serial.flags |= ASYNC_LOW_LATENCY;
  } else {
    serial.flags &= ~ASYNC_LOW_LATENCY;
  }
  return ::ioctl(fd, TIOCSSERIAL, &serial) == 0 ? 0 : Errno();
}

}  // namespace lumo::linux_serial

#endif  // __linux__
