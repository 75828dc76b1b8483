// The QSerialPort backend, used on Windows where the native backend does not
// build. It works in blocking mode (waitForReadyRead, waitForBytesWritten);
// QSerialPort creates socket notifiers, which want a QCoreApplication.
// QSerialPort reports failures by kind, not by OS error number, so the kinds
// are mapped to the nearest number.
#include "serial/qt/qserialport_device.h"

#include <QSerialPort>
#include <QString>
#include <cerrno>
#include <cstring>

#include "common/result_code.h"

#ifndef _WIN32
#include <sys/file.h>
#endif

namespace lumo {
namespace {

int ErrorCode(const QSerialPort& port) {
  switch (port.error()) {
    case QSerialPort::NoError:
      return 0;
    case QSerialPort::DeviceNotFoundError:
      return ENOENT;
    // Windows refuses a port another program holds as "access denied"; the
    // POSIX backend of QSerialPort reports its held lock file the same way.
    case QSerialPort::PermissionError:
      return kPortOwnedByOther;
    case QSerialPort::OpenError:
      return kPortAlreadyOpen;
    case QSerialPort::NotOpenError:
      return kPortNotOpen;
    case QSerialPort::TimeoutError:
      return kPortTimeout;
    case QSerialPort::ReadError:
      return kPortReadFailed;
    case QSerialPort::WriteError:
      return EIO;
    case QSerialPort::ResourceError:
      return EIO;
    case QSerialPort::UnsupportedOperationError:
      return kPortWrongParameter;
    case QSerialPort::UnknownError:
      return EIO;
  }
  return EIO;
}

class QSerialPortDevice : public PortDevice {
 public:
  int Open(const std::string& name) override {
    port_.setPortName(QString::fromStdString(name));
    if (!port_.open(QIODevice::ReadWrite)) return ErrorCode(port_);
#ifndef _WIN32
    // Agree with the native backend's lock as well as with lock files.
    if (::flock(static_cast<int>(port_.handle()), LOCK_EX | LOCK_NB) != 0) {
      port_.close();
      return kPortOwnedByOther;
    }
#endif
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    // Modem lines: a pseudo-terminal refuses them, which is fine.
    port_.setDataTerminalReady(true);
    port_.setRequestToSend(true);
    port_.clearError();
    port_.clear();
    return 0;
  }

  int Configure(int speed) override {
    if (speed <= 0 || !port_.setBaudRate(speed)) {
      port_.clearError();
      return kPortWrongParameter;
    }
    return 0;
  }

  void Close() override {
    if (!port_.isOpen()) return;
    port_.clear();
    port_.setDataTerminalReady(false);
    port_.setRequestToSend(false);
    port_.close();
    port_.clearError();
  }

  int Purge() override {
    port_.clear();
    return 0;
  }

  int Drain() override {
    while (port_.bytesToWrite() > 0) {
      if (!port_.waitForBytesWritten(stall_timeout_ms_)) return Failure(kPortTimeout);
    }
    return 0;
  }

  std::size_t Write(const std::uint8_t* data, std::size_t count, int stall_timeout_ms,
                    int* error) override {
    *error = 0;
    stall_timeout_ms_ = stall_timeout_ms;
    qint64 accepted = port_.write(reinterpret_cast<const char*>(data), static_cast<qint64>(count));
    if (accepted < 0) {
      *error = Failure(EIO);
      return 0;
    }
    while (port_.bytesToWrite() > 0) {
      if (!port_.waitForBytesWritten(stall_timeout_ms)) {
        *error = Failure(kPortTimeout);
        qint64 left = port_.bytesToWrite();
        port_.clear(QSerialPort::Output);
        return static_cast<std::size_t>(accepted - left);
      }
    }
    return static_cast<std::size_t>(accepted);
  }

  std::size_t Read(std::uint8_t* buffer, std::size_t capacity, int timeout_ms,
                   int* error) override {
    *error = 0;
    if (port_.bytesAvailable() == 0 && !port_.waitForReadyRead(timeout_ms)) {
      *error = Failure(kPortTimeout);
      return 0;
    }
    qint64 n = port_.read(reinterpret_cast<char*>(buffer), static_cast<qint64>(capacity));
    if (n <= 0) {
      *error = Failure(kPortReadFailed);
      return 0;
    }
    return static_cast<std::size_t>(n);
  }

 private:
  // The port's own error when it has one, else `fallback`; clears it so the
  // next call starts clean.
  int Failure(int fallback) {
    int code = port_.error() == QSerialPort::NoError ? fallback : ErrorCode(port_);
    port_.clearError();
    return code;
  }

  QSerialPort port_;
  int stall_timeout_ms_ = 30000;
};

}  // namespace

std::unique_ptr<PortDevice> MakeQSerialPortDevice() {
  return std::make_unique<QSerialPortDevice>();
}

#ifdef _WIN32
std::unique_ptr<PortDevice> MakePlatformPortDevice() { return MakeQSerialPortDevice(); }
#endif

}  // namespace lumo
