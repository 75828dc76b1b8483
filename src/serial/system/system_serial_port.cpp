#include "serial/system/system_serial_port.h"

#include <algorithm>
#include <string>

#include "common/sliced_wait.h"
#include "serial/result_code.h"
#include "serial/system/port_device.h"
#include "serial/system/port_holder.h"

namespace lumo {
namespace {

// Bytes taken from the OS per read: a whole reply of either protocol fits.
constexpr std::size_t kReadChunk = 4096;

}  // namespace

SystemSerialPort::SystemSerialPort() : make_device_(MakePlatformPortDevice) {}

SystemSerialPort::SystemSerialPort(DeviceFactory make_device) : make_device_(make_device) {}

SystemSerialPort::~SystemSerialPort() {
  if (open_) device_->Close();
}

bool SystemSerialPort::CheckOpen() {
  last_error_ = open_ ? 0 : kPortNotOpen;
  return open_;
}

void SystemSerialPort::OpenPort(const std::string& name) {
  if (open_) {
    last_error_ = kPortAlreadyOpen;
    return;
  }
  // A fresh device per open, so nothing of an earlier session carries over.
  device_ = make_device_();
  last_error_ = device_->Open(name);
  input_.clear();
  head_ = 0;
  if (last_error_ != 0) {
    device_.reset();
    return;
  }
  open_ = true;
  ReportStatus(PortStatus::kConnect, 0);
}

void SystemSerialPort::ConfigurePort(int speed) {
  if (!CheckOpen()) return;
  last_error_ = device_->Configure(speed);
}

void SystemSerialPort::ClosePort() {
  last_error_ = 0;
  if (!open_) return;
  device_->Close();
  device_.reset();
  open_ = false;
  input_.clear();
  head_ = 0;
  ReportStatus(PortStatus::kClose, 0);
}

void SystemSerialPort::PurgePort() {
  if (!CheckOpen()) return;
  input_.clear();
  head_ = 0;
  last_error_ = device_->Purge();
}

void SystemSerialPort::FlushPort() {
  if (!CheckOpen()) return;
  last_error_ = device_->Drain();
}

int SystemSerialPort::WriteBlock(const std::uint8_t* data, std::size_t count) {
  if (!CheckOpen()) return 0;
  if (count == 0) return 0;
  std::size_t written = device_->Write(data, count, deadlock_timeout_ms_, &last_error_);
  int error = last_error_;
  ReportStatus(PortStatus::kWriteCount, static_cast<int>(written));
  last_error_ = error;  // a handler's port calls must not hide the write's outcome
  return static_cast<int>(written);
}

bool SystemSerialPort::Fill(int timeout_milliseconds) {
  if (head_ > 0 && head_ == input_.size()) {
    input_.clear();
    head_ = 0;
  } else if (head_ >= kReadChunk && head_ * 2 >= input_.size()) {
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  // Read into a scratch array and append what came: growing the buffer by a
  // whole chunk first would clear 4 KiB for every reply of a few bytes.
  std::uint8_t chunk[kReadChunk];
  int error = 0;
  std::size_t n = 0;
  // A long wait for input goes in slices with a kWaiting report between two,
  // so the window can paint while the instrument thinks.
  const WaitEnd end = WaitInSlices(
      timeout_milliseconds,
      [&](int slice_ms) {
        n = device_->Read(chunk, kReadChunk, slice_ms, &error);
        return n > 0 || error != kPortTimeout;
      },
      [this](int waited_ms) {
        ReportStatus(PortStatus::kWaiting, waited_ms);
        return open_;  // a handler may have closed the port
      });
  if (end == WaitEnd::kStopped) {
    last_error_ = kPortNotOpen;
    return false;
  }
  input_.insert(input_.end(), chunk, chunk + n);
  if (n == 0) {
    last_error_ = error;
    return false;
  }
  ReportStatus(PortStatus::kCanRead, 0);
  if (open_) ReportStatus(PortStatus::kReadCount, static_cast<int>(n));
  if (!open_) {  // a handler closed the port
    last_error_ = kPortNotOpen;
    return false;
  }
  return true;
}

std::uint8_t SystemSerialPort::ReadByte(int timeout_milliseconds) {
  if (!CheckOpen()) return 0;
  // A loop, not an if: a status handler may itself have read the port.
  while (Buffered() == 0) {
    if (!Fill(timeout_milliseconds)) return 0;
  }
  last_error_ = 0;
  return input_[head_++];
}

std::span<const std::uint8_t> SystemSerialPort::PeekReceived() const {
  if (!open_) return {};
  return {input_.data() + head_, Buffered()};
}

void SystemSerialPort::TakeReceived(std::size_t count) {
  if (!CheckOpen()) return;
  head_ += std::min(count, Buffered());
}

std::string SystemSerialPort::ReadUntil(std::string_view terminator, int timeout_milliseconds) {
  if (!CheckOpen()) return {};
  if (terminator.empty()) {
    last_error_ = kPortWrongParameter;
    return {};
  }
  // Where the search resumes: bytes already searched are not searched again.
  std::size_t searched = 0;
  for (;;) {
    auto begin = input_.begin() + static_cast<std::ptrdiff_t>(head_);
    searched = std::min(searched, Buffered());  // a status handler may have read
    std::size_t from = searched >= terminator.size() ? searched - (terminator.size() - 1) : 0;
    auto found = std::search(begin + static_cast<std::ptrdiff_t>(from), input_.end(),
                             terminator.begin(), terminator.end());
    if (found != input_.end()) {
      std::string line(begin, found);
      head_ += line.size() + terminator.size();
      last_error_ = 0;
      return line;
    }
    searched = Buffered();
    if (searched > kMaxLineLength) {
      last_error_ = kPortMaxBuffer;
      return {};
    }
    if (!Fill(timeout_milliseconds)) return {};
  }
}

std::vector<std::string> SystemSerialPort::DescribeHolder(const std::string& name) const {
  return PortHolderLines(name);
}

}  // namespace lumo
