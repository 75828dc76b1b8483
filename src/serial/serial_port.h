// The one serial port every byte to the instrument goes through. The core is
// written against this interface; SystemSerialPort implements it for real ports
// and pseudo-terminals.
//
// Failures never throw: they set LastErrorCode() (0 after a good call, a
// kPort* code of serial/result_code.h, or an operating-system error number),
// which the protocol layers carry in their results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumo {

// Why the port reports through its status hook.
enum class PortStatus {
  kConnect,     // the port opened
  kClose,       // the port closed
  kCanRead,     // input has become ready
  kReadCount,   // after a read from the OS; value = bytes read
  kWriteCount,  // after a write; value = bytes written
  kWaiting,     // still waiting for input; value = milliseconds waited so far
};

class SerialPort {
 public:
  using StatusHook = std::function<void(PortStatus reason, int value)>;

  virtual ~SerialPort() = default;

  // On success PortIsOpen() is true, DTR and RTS are raised, buffers are empty.
  virtual void OpenPort(const std::string& name) = 0;
  // `speed` bit/s, 8 data bits, no parity, 1 stop bit, no flow control.
  virtual void ConfigurePort(int speed) = 0;
  // Buffers purged, DTR and RTS dropped, PortIsOpen() false.
  virtual void ClosePort() = 0;
  virtual bool PortIsOpen() const = 0;
  // Drops pending input and output.
  virtual void PurgePort() = 0;
  // Hands written bytes to the port.
  virtual void FlushPort() = 0;
  // A write blocked this long fails with kPortTimeout.
  virtual void SetDeadlockTimeout(int milliseconds) = 0;

  // Returns the number of bytes written.
  virtual int WriteBlock(const std::uint8_t* data, std::size_t count) = 0;
  int WriteText(std::string_view text) {
    return WriteBlock(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  // The next byte; none within the time-out: 0 and LastErrorCode kPortTimeout.
  virtual std::uint8_t ReadByte(int timeout_milliseconds) = 0;
  // The text before `terminator`, which is removed; bytes after it stay for
  // the next read. The time-out bounds each wait for more bytes; none in time:
  // kPortTimeout, and what was read so far stays buffered.
  virtual std::string ReadUntil(std::string_view terminator, int timeout_milliseconds) = 0;
  // The bytes already received, lent without taking them, so a reader can go
  // through a whole OS read at once instead of one ReadByte per byte; valid
  // until the next call on the port. Empty when none are held or the port
  // cannot lend them (then ReadByte is the way). TakeReceived(n) takes the
  // first n of them, as n ReadByte calls would; the rest stay for the next read.
  virtual std::span<const std::uint8_t> PeekReceived() const { return {}; }
  virtual void TakeReceived(std::size_t count) { static_cast<void>(count); }

  virtual int LastErrorCode() const = 0;

  // After OpenPort failed with kPortOwnedByOther: lines for the operator
  // saying who holds `name`, as far as the system tells; none by default.
  virtual std::vector<std::string> DescribeHolder(const std::string& name) const {
    static_cast<void>(name);
    return {};
  }

  void SetStatusHook(StatusHook hook) { status_hook_ = std::move(hook); }

 protected:
  void ReportStatus(PortStatus reason, int value) {
    if (status_hook_) status_hook_(reason, value);
  }

 private:
  StatusHook status_hook_;
};

}  // namespace lumo
