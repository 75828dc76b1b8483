// The serial port on real devices and pseudo-terminals: raw 8N1, no flow
// control, every byte value passed unchanged both ways.
//
// On Linux and macOS it talks to the device node itself (termios, poll), which
// keeps the OS error numbers (EACCES stays 13), takes an exclusive lock that
// also holds against root, and turns a reply around in microseconds. On
// Windows it talks to the COM port through the Win32 API, keeping the
// system's error numbers the same way. Neither needs Qt.
//
// Input is read from the OS in blocks into a buffer that ReadByte and
// ReadUntil serve from. Status reports: kConnect on open, kClose on close,
// kCanRead and kReadCount per OS read (not per byte), kWriteCount per write.
// The status hook may run the event pump; if a handler closes the port, the
// read in progress ends with kPortNotOpen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "serial/serial_port.h"

namespace lumo {

class PortDevice;

class SystemSerialPort : public SerialPort {
 public:
  // Makes the device for one open; a fresh one per OpenPort.
  using DeviceFactory = std::unique_ptr<PortDevice> (*)();

  // A line longer than this without its terminator ends ReadUntil with
  // kPortMaxBuffer instead of growing without bound.
  static constexpr std::size_t kMaxLineLength = 1 << 20;
  static constexpr int kDefaultDeadlockTimeoutMs = 30000;

  // The platform's device: termios on Linux/macOS, Win32 on Windows.
  SystemSerialPort();
  // Another device (tests).
  explicit SystemSerialPort(DeviceFactory make_device);
  ~SystemSerialPort() override;
  SystemSerialPort(const SystemSerialPort&) = delete;
  SystemSerialPort& operator=(const SystemSerialPort&) = delete;

  // A second OpenPort on an open port fails with kPortAlreadyOpen; a port
  // another object or process holds fails with kPortOwnedByOther.
  void OpenPort(const std::string& name) override;
  // Speeds the OS has no setting for fail with kPortWrongParameter.
  void ConfigurePort(int speed) override;
  // Closing a closed port does nothing and is no failure.
  void ClosePort() override;
  bool PortIsOpen() const override { return open_; }
  void PurgePort() override;
  // Returns once the written bytes have left the OS's buffer.
  void FlushPort() override;
  void SetDeadlockTimeout(int milliseconds) override { deadlock_timeout_ms_ = milliseconds; }

  int WriteBlock(const std::uint8_t* data, std::size_t count) override;
  std::uint8_t ReadByte(int timeout_milliseconds) override;
  // An empty terminator fails with kPortWrongParameter.
  std::string ReadUntil(std::string_view terminator, int timeout_milliseconds) override;
  std::span<const std::uint8_t> PeekReceived() const override;
  void TakeReceived(std::size_t count) override;

  int LastErrorCode() const override { return last_error_; }
  std::vector<std::string> DescribeHolder(const std::string& name) const override;

 private:
  // One OS read into the buffer; false with last_error_ set when none came.
  bool Fill(int timeout_milliseconds);
  bool CheckOpen();
  std::size_t Buffered() const { return input_.size() - head_; }

  DeviceFactory make_device_;
  std::unique_ptr<PortDevice> device_;
  bool open_ = false;
  int last_error_ = 0;
  int deadlock_timeout_ms_ = kDefaultDeadlockTimeoutMs;
  // Unread input is input_[head_, end); the consumed front is dropped lazily.
  std::vector<std::uint8_t> input_;
  std::size_t head_ = 0;
};

}  // namespace lumo
