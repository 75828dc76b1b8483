// The Windows backend: the COM port opened with CreateFile for exclusive use,
// DCB for the line, COMMTIMEOUTS for every wait. Failures are the system's
// error numbers (GetLastError), except the ones the port has a code of its
// own for.
//
// Exclusive use is enforced twice: Windows' serial drivers refuse a second
// open of a port, and a named mutex per port refuses a second Lumoloader
// where the system does not (Wine opens a COM port as often as asked).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "serial/result_code.h"
#include "serial/system/port_device.h"

namespace lumo {
namespace {

// "COM7" as the device path "\\.\COM7", which also reaches COM10 and up; a
// name that already is a device path is used as it stands.
std::string DevicePath(const std::string& name) {
  if (name.rfind("\\\\", 0) == 0) return name;
  return "\\\\.\\" + name;
}

int OpenError(DWORD error) {
  // A COM port is exclusive: the driver answers "access denied" when another
  // program has it open, Wine answers with a sharing violation.
  if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) return kPortOwnedByOther;
  return static_cast<int>(error);
}

int Failure() { return static_cast<int>(GetLastError()); }

// "Global\Lumoloader port COM7": one name per port however it was written.
std::string LockName(const std::string& name) {
  std::string port = name.rfind("\\\\.\\", 0) == 0 ? name.substr(4) : name;
  for (char& c : port) {
    if (c == '\\') c = '/';  // a backslash would name a namespace
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return "Global\\Lumoloader port " + port;
}

// 8N1, binary, no flow control of any kind, DTR and RTS raised and left so.
void MakeRaw(DCB& dcb) {
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fAbortOnError = FALSE;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
}

class Win32PortDevice : public PortDevice {
 public:
  ~Win32PortDevice() override { Close(); }

  int Open(const std::string& name) override {
    lock_ = CreateMutexA(nullptr, FALSE, LockName(name).c_str());
    if (lock_ == nullptr) return Failure();
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      Close();
      return kPortOwnedByOther;
    }
    HANDLE handle = CreateFileA(DevicePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      int error = OpenError(GetLastError());
      Close();
      return error;
    }
    handle_ = handle;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) {  // not a serial device
      int error = Failure();
      Close();
      return error;
    }
    MakeRaw(dcb);
    if (dcb.BaudRate == 0) dcb.BaudRate = CBR_9600;
    if (!SetCommState(handle_, &dcb)) {
      int error = Failure();
      Close();
      return error;
    }
    SetupComm(handle_, 4096, 4096);
    // A device without modem lines refuses these; that is fine.
    EscapeCommFunction(handle_, SETDTR);
    EscapeCommFunction(handle_, SETRTS);
    PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    return 0;
  }

  int Configure(int speed) override {
    if (speed <= 0) return kPortWrongParameter;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) return Failure();
    MakeRaw(dcb);
    dcb.BaudRate = static_cast<DWORD>(speed);
    if (SetCommState(handle_, &dcb)) return 0;
    DWORD error = GetLastError();
    return error == ERROR_INVALID_PARAMETER ? kPortWrongParameter : static_cast<int>(error);
  }

  void Close() override {
    if (handle_ != INVALID_HANDLE_VALUE) {
      PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
      EscapeCommFunction(handle_, CLRDTR);
      EscapeCommFunction(handle_, CLRRTS);
      CloseHandle(handle_);
      handle_ = INVALID_HANDLE_VALUE;
    }
    if (lock_ != nullptr) CloseHandle(lock_);
    lock_ = nullptr;
    read_timeout_ms_ = -1;
    write_timeout_ms_ = -1;
  }

  int Purge() override {
    return PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT)
               ? 0
               : Failure();
  }

  int Drain() override { return FlushFileBuffers(handle_) ? 0 : Failure(); }

  std::size_t Write(const std::uint8_t* data, std::size_t count, int stall_timeout_ms,
                    int* error) override {
    *error = 0;
    std::size_t done = 0;
    if (!SetTimeouts(read_timeout_ms_, stall_timeout_ms)) {
      *error = Failure();
      return 0;
    }
    // Each WriteFile may take up to the stall time-out; one that moves no
    // byte in that time means the line is stuck.
    while (done < count) {
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - done, 1 << 30));
      DWORD written = 0;
      if (!WriteFile(handle_, data + done, chunk, &written, nullptr)) {
        *error = Failure();
        return done + written;
      }
      if (written == 0) {
        *error = kPortTimeout;
        break;
      }
      done += written;
    }
    return done;
  }

  // First takes what is there. With nothing there it waits for one byte
  // with a one-byte read, which returns as soon as that byte comes, then
  // takes whatever followed it. (A single read that waits for the first byte
  // and then returns what is there would need the read-interval special
  // case, which not every implementation of the API honours.)
  std::size_t Read(std::uint8_t* buffer, std::size_t capacity, int timeout_ms,
                   int* error) override {
    *error = 0;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(capacity, 1 << 30));
    DWORD got = 0;
    if (!ReadNow(buffer, size, &got, error)) return got;
    if (got > 0) return got;
    for (;;) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      if (!SetTimeouts(static_cast<int>(left), write_timeout_ms_)) {
        *error = Failure();
        return 0;
      }
      if (!ReadFile(handle_, buffer, 1, &got, nullptr)) {
        // The adapter went away or the line failed mid-read.
        *error = Failure();
        return got;
      }
      if (got == 0) continue;  // ended early: only the whole time-out counts
      DWORD more = 0;
      if (size > 1 && !ReadNow(buffer + 1, size - 1, &more, error)) return 1 + more;
      return 1 + more;
    }
    *error = kPortTimeout;
    return 0;
  }

 private:
  // A read that returns at once with what is there, perhaps nothing.
  bool ReadNow(std::uint8_t* buffer, DWORD size, DWORD* got, int* error) {
    *got = 0;
    if (!SetTimeouts(kReadNow, write_timeout_ms_) ||
        !ReadFile(handle_, buffer, size, got, nullptr)) {
      *error = Failure();
      return false;
    }
    return true;
  }

  // `read_ms`: kReadNow, or how long a read waits in all. `write_ms`: how
  // long a write may take in all (0: no limit).
  static constexpr int kReadNow = -2;
  bool SetTimeouts(int read_ms, int write_ms) {
    if (read_ms == read_timeout_ms_ && write_ms == write_timeout_ms_) return true;
    COMMTIMEOUTS timeouts{};
    if (read_ms == kReadNow) {
      timeouts.ReadIntervalTimeout = MAXDWORD;
    } else {
      timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(std::clamp(read_ms, 1, 0x7ffffffe));
    }
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(std::max(write_ms, 0));
    if (!SetCommTimeouts(handle_, &timeouts)) return false;
    read_timeout_ms_ = read_ms;
    write_timeout_ms_ = write_ms;
    return true;
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  HANDLE lock_ = nullptr;     // the port's mutex, held while open
  int read_timeout_ms_ = -1;  // what the port is set to; -1: not set yet
  int write_timeout_ms_ = -1;
};

}  // namespace

std::unique_ptr<PortDevice> MakeWin32PortDevice() { return std::make_unique<Win32PortDevice>(); }

std::unique_ptr<PortDevice> MakePlatformPortDevice() { return MakeWin32PortDevice(); }

}  // namespace lumo
