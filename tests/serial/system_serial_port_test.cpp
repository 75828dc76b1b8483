/*
 * Runs SystemSerialPort against a pseudo-terminal: the port opens the slave end while the test
 * plays the device on the master end. Most tests take the device factory as a parameter, open and
 * configure a port through the fixture, pass bytes across, and check both the result and
 * LastErrorCode. That code matters because a read returns 0 or an empty string on failure, which
 * can also be real data. Further tests cover locking between objects and processes, the status
 * hook calling back into the port, and the line settings, speeds and low-latency flag of the
 * native device.
 */
#include "serial/system/system_serial_port.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "serial/result_code.h"
#include "serial/system/linux_serial.h"
#include "serial/system/port_device.h"
#include "support/pty.h"
#include "support/temp_folder.h"

namespace lumo {
namespace {

using testing::Pty;

// Includes the values a terminal in its usual mode would act on, such as 0x03, '\r', 0x11 and
// 0x13, so any processing left switched on shows as a changed or missing byte.
std::string AllByteValues() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

using Device = SystemSerialPort::DeviceFactory;

// The parameter is the factory that makes the device under the port, so the same tests can run
// over each backend listed at the end.
class SerialPortTest : public ::testing::TestWithParam<Device> {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on a working
  // pty.
  void SetUp() override { ASSERT_TRUE(pty_.Ok()); }

  // An open port on the pty at 115200, as the update run leaves it.
  std::unique_ptr<SystemSerialPort> OpenPort() {
    auto port = std::make_unique<SystemSerialPort>(GetParam());
    port->OpenPort(pty_.SlavePath());
    // EXPECT is used because ASSERT returns without a value and so does not compile in a function
    // that returns one.
    EXPECT_EQ(port->LastErrorCode(), 0);
    EXPECT_TRUE(port->PortIsOpen());
    port->ConfigurePort(115200);
    EXPECT_EQ(port->LastErrorCode(), 0);
    return port;
  }

  // As a fixture member it outlives the ports made inside test bodies, so they close while the
  // other end still exists.
  Pty pty_;
};

TEST_P(SerialPortTest, EveryByteValuePassesUnchangedBothWays) {
  auto port = OpenPort();
  const std::string bytes = AllByteValues();

  ASSERT_TRUE(pty_.Write(bytes));
  std::string received;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    received.push_back(static_cast<char>(port->ReadByte(2000)));
    // ReadByte returns 0 both for a received zero byte and for a failure, so only the error code
    // shows that byte 0 really arrived.
    ASSERT_EQ(port->LastErrorCode(), 0) << "byte " << i;
  }
  EXPECT_EQ(received, bytes);

  EXPECT_EQ(port->WriteText(bytes), 256);
  EXPECT_EQ(port->LastErrorCode(), 0);
  port->FlushPort();
  EXPECT_EQ(port->LastErrorCode(), 0);
  EXPECT_EQ(pty_.Read(256), bytes);
}

TEST_P(SerialPortTest, ReadByteTimesOutWithZeroThenReadsLaterData) {
  auto port = OpenPort();
  EXPECT_EQ(port->ReadByte(20), 0);
  // The 0 above stands for "nothing came"; the next successful read must clear this code again.
  EXPECT_EQ(port->LastErrorCode(), kPortTimeout);

  ASSERT_TRUE(pty_.Write("\x7f"));
  EXPECT_EQ(port->ReadByte(2000), 0x7f);
  EXPECT_EQ(port->LastErrorCode(), 0);
}

TEST_P(SerialPortTest, ReadUntilKeepsWhatFollowsAndWhatCameBeforeATimeOut) {
  auto port = OpenPort();
  ASSERT_TRUE(pty_.Write("$A*00\r\n$B\r\n\r\nrest"));
  EXPECT_EQ(port->ReadUntil("\r\n", 2000), "$A*00");
  EXPECT_EQ(port->ReadUntil("\r\n", 2000), "$B");
  // The two terminators in a row make an empty line. It returns the same text as a time-out, and
  // error 0 is what marks it as a line.
  EXPECT_EQ(port->ReadUntil("\r\n", 2000), "");
  EXPECT_EQ(port->LastErrorCode(), 0);

  // "rest" stays buffered through a time-out; so does a terminator cut in two.
  EXPECT_EQ(port->ReadUntil("\r\n", 20), "");
  EXPECT_EQ(port->LastErrorCode(), kPortTimeout);
  ASSERT_TRUE(pty_.Write(" of it\r"));
  EXPECT_EQ(port->ReadUntil("\r\n", 20), "");
  EXPECT_EQ(port->LastErrorCode(), kPortTimeout);
  ASSERT_TRUE(pty_.Write("\nX"));
  // Put together from three writes, "rest", " of it\r" and "\nX"; the 'X' after the terminator is
  // left for the next read.
  EXPECT_EQ(port->ReadUntil("\r\n", 2000), "rest of it");
  EXPECT_EQ(port->LastErrorCode(), 0);
  EXPECT_EQ(port->ReadByte(2000), 'X');
}

TEST_P(SerialPortTest, ReadUntilServesByteReadsAndBytesWithinALine) {
  auto port = OpenPort();
  // The explicit length 5 is needed because the text starts with a zero byte. After that byte is
  // read, the lone '\r' before 0xff does not end the line; only the full "\r\n" does.
  ASSERT_TRUE(pty_.Write(std::string("\x00\r\xff\r\n", 5)));
  EXPECT_EQ(port->ReadByte(2000), 0x00);
  EXPECT_EQ(port->ReadUntil("\r\n", 2000), "\r\xff");
}

// What one OS read brought is lent as it stands; taking part of it leaves the
// rest for the next read, and a closed port lends nothing.
TEST_P(SerialPortTest, LendsReceivedBytesAndTakesOnlyWhatIsTaken) {
  auto port = std::make_unique<SystemSerialPort>(GetParam());
  EXPECT_TRUE(port->PeekReceived().empty());
  // Looking at a closed port just gives an empty view, but taking from one sets an error, even
  // though nothing is held.
  port->TakeReceived(1);
  EXPECT_EQ(port->LastErrorCode(), kPortNotOpen);
  port = OpenPort();
  EXPECT_TRUE(port->PeekReceived().empty());

  ASSERT_TRUE(pty_.Write("abcd"));
  EXPECT_EQ(port->ReadByte(2000), 'a');
  auto held = port->PeekReceived();
  // Reading one byte leaves the other three in the port's buffer, where they can be seen without
  // another OS read.
  EXPECT_EQ(std::string(held.begin(), held.end()), "bcd");
  port->TakeReceived(2);
  EXPECT_EQ(port->LastErrorCode(), 0);
  // The view is fetched anew after each change to the buffer rather than reused.
  held = port->PeekReceived();
  EXPECT_EQ(std::string(held.begin(), held.end()), "d");

  ASSERT_TRUE(pty_.Write("e\r\n"));
  // ReadUntil starts with the 'd' still held and goes on to the newly written "e\r\n", so lent
  // bytes and new ones join in order.
  EXPECT_EQ(port->ReadUntil("\r\n", 2000), "de");
  port->TakeReceived(5);  // more than is held takes what is held
  EXPECT_TRUE(port->PeekReceived().empty());
  EXPECT_EQ(port->ReadByte(20), 0);
  EXPECT_EQ(port->LastErrorCode(), kPortTimeout);
}

TEST_P(SerialPortTest, StatusHookReportsPerOsReadNotPerByte) {
  std::vector<std::pair<PortStatus, int>> reports;
  SystemSerialPort port(GetParam());
  port.SetStatusHook([&](PortStatus reason, int value) { reports.emplace_back(reason, value); });
  port.OpenPort(pty_.SlavePath());
  ASSERT_EQ(port.LastErrorCode(), 0);
  // The hook was set before opening, so the connect report is seen, and it must be the only one.
  ASSERT_EQ(reports, (std::vector<std::pair<PortStatus, int>>{{PortStatus::kConnect, 0}}));
  reports.clear();

  EXPECT_EQ(port.WriteText("hello"), 5);
  EXPECT_EQ(reports, (std::vector<std::pair<PortStatus, int>>{{PortStatus::kWriteCount, 5}}));
  reports.clear();

  ASSERT_TRUE(pty_.Write("0123456789"));
  for (int i = 0; i < 10; ++i) port.ReadByte(2000);
  // Sums the reports over ten one-byte reads: the byte counts must add up to 10 and each kCanRead
  // needs its kReadCount. Fewer than ten reports means that at least one OS read brought several
  // bytes and later calls were served from the buffer.
  int can_read = 0, read_reports = 0, bytes = 0;
  for (auto [reason, value] : reports) {
    if (reason == PortStatus::kCanRead) ++can_read;
    if (reason == PortStatus::kReadCount) ++read_reports, bytes += value;
  }
  EXPECT_EQ(bytes, 10);
  EXPECT_EQ(can_read, read_reports);
  EXPECT_LT(read_reports, 10);
  reports.clear();

  port.ClosePort();
  EXPECT_EQ(reports, (std::vector<std::pair<PortStatus, int>>{{PortStatus::kClose, 0}}));
}

TEST_P(SerialPortTest, HandlerClosingThePortEndsTheReadCleanly) {
  SystemSerialPort port(GetParam());
  port.OpenPort(pty_.SlavePath());
  // Set after opening, so the handler first runs inside ReadUntil. It closes the port between the
  // news that data is waiting and the use of that data, and the read must then stop with
  // kPortNotOpen instead of going on with a closed device.
  port.SetStatusHook([&](PortStatus reason, int) {
    if (reason == PortStatus::kCanRead) port.ClosePort();
  });
  ASSERT_TRUE(pty_.Write("ab\r\n"));
  EXPECT_EQ(port.ReadUntil("\r\n", 2000), "");
  EXPECT_EQ(port.LastErrorCode(), kPortNotOpen);
  EXPECT_FALSE(port.PortIsOpen());
}

TEST_P(SerialPortTest, HandlerReadingThePortDoesNotUpsetTheReadInProgress) {
  SystemSerialPort port(GetParam());
  port.OpenPort(pty_.SlavePath());
  std::string taken;
  bool take = true;
  port.SetStatusHook([&](PortStatus reason, int) {
    if (reason == PortStatus::kReadCount && take) {
      // Cleared before the nested read, since that read may itself report kReadCount and would
      // otherwise enter this branch again.
      take = false;
      taken.push_back(static_cast<char>(port.ReadByte(10)));
    }
  });
  ASSERT_TRUE(pty_.Write("ab\r\n"));
  // The handler took 'a' from the buffer while ReadUntil was running, so the outer call must look
  // at the buffer afresh and finds "b\r\n".
  EXPECT_EQ(port.ReadUntil("\r\n", 2000), "b");
  EXPECT_EQ(taken, "a");

  take = true;
  ASSERT_TRUE(pty_.Write("x"));
  EXPECT_EQ(port.ReadByte(50), 0);  // the handler had the only byte
  EXPECT_EQ(port.LastErrorCode(), kPortTimeout);
  EXPECT_EQ(taken, "ax");
}

TEST_P(SerialPortTest, OperationsOnAClosedPortFailWithNotOpen) {
  SystemSerialPort port(GetParam());
  // Each entry sets off one operation; those that return something also check that a closed port
  // gives 0 or an empty string.
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"ConfigurePort", [&] { port.ConfigurePort(9600); }},
      {"PurgePort", [&] { port.PurgePort(); }},
      {"FlushPort", [&] { port.FlushPort(); }},
      {"WriteBlock", [&] { EXPECT_EQ(port.WriteText("x"), 0); }},
      {"ReadByte", [&] { EXPECT_EQ(port.ReadByte(10), 0); }},
      {"ReadUntil", [&] { EXPECT_EQ(port.ReadUntil("\r\n", 10), ""); }},
  };
  for (int round = 0; round < 2; ++round) {  // never opened; then opened and closed
    for (const auto& [name, operation] : operations) {
      operation();
      EXPECT_EQ(port.LastErrorCode(), kPortNotOpen) << name << " round " << round;
    }
    // Opening and closing after round 0 makes round 1 meet a port that was once open. The close
    // must also leave error 0, or it could not be told from the failures above.
    port.OpenPort(pty_.SlavePath());
    ASSERT_EQ(port.LastErrorCode(), 0);
    port.ClosePort();
    EXPECT_EQ(port.LastErrorCode(), 0);
  }
  port.ClosePort();  // closing again is harmless
  EXPECT_EQ(port.LastErrorCode(), 0);
}

TEST_P(SerialPortTest, OpeningAnOpenPortFailsAndKeepsItOpen) {
  auto port = OpenPort();
  port->OpenPort(pty_.SlavePath());
  EXPECT_EQ(port->LastErrorCode(), kPortAlreadyOpen);
  EXPECT_TRUE(port->PortIsOpen());
  // The refused second open must not have touched the first connection, so bytes still pass
  // through it.
  EXPECT_EQ(port->WriteText("ok"), 2);
  EXPECT_EQ(pty_.Read(2), "ok");
}

TEST_P(SerialPortTest, OpenFailuresGiveAnErrorAndLeaveThePortClosed) {
  const testing::TempFolder dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string regular_file = dir.Write("plain", "not a terminal");

  // A missing name, a plain file that is no terminal, a path that goes through a plain file, and
  // an empty name. Just a nonzero code is asked for here; the native test below checks exact
  // numbers.
  const std::vector<std::string> names = {"/dev/lumo-no-such-port", regular_file,
                                          regular_file + "/ttyUSB0", ""};
  for (const auto& name : names) {
    SystemSerialPort port(GetParam());
    port.OpenPort(name);
    EXPECT_NE(port.LastErrorCode(), 0) << name;
    EXPECT_FALSE(port.PortIsOpen()) << name;
  }
}

TEST(NativeSerialPortTest, OpenFailuresKeepTheOsErrorNumber) {
  // The system's own errno values come through unchanged: no such entry, a device that is not a
  // terminal, and a path that treats a device as a folder.
  const std::vector<std::pair<std::string, int>> cases = {
      {"/dev/lumo-no-such-port", ENOENT},
      {"/dev/null", ENOTTY},
      {"/dev/null/ttyUSB0", ENOTDIR},
  };
  for (const auto& [name, error] : cases) {
    SystemSerialPort port;
    port.OpenPort(name);
    EXPECT_EQ(port.LastErrorCode(), error) << name;
  }
}

// Both objects live in one process, so the lock must work per open port and not merely per
// process. Closing the first must free it at once for the second.
TEST_P(SerialPortTest, HeldPortRefusesASecondObject) {
  auto first = OpenPort();
  SystemSerialPort second(GetParam());
  second.OpenPort(pty_.SlavePath());
  EXPECT_EQ(second.LastErrorCode(), kPortOwnedByOther);
  EXPECT_FALSE(second.PortIsOpen());

  first->ClosePort();
  second.OpenPort(pty_.SlavePath());
  EXPECT_EQ(second.LastErrorCode(), 0);
  EXPECT_TRUE(second.PortIsOpen());
}

// Kept apart from -1, which stands for a failed pipe or an answer that never came, so a caller can
// skip the test instead of failing it.
constexpr int kNoSuchUser = -2;

// Opens `path` in a child process, as the unprivileged user "nobody" if asked;
// returns the LastErrorCode the child saw (kNoSuchUser: it could not switch).
int OpenInOtherProcess(const std::string& path, Device backend, bool as_nobody = false) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  // The child opens the port and sends the code back through the pipe. If fork fails, no writer is
  // left once the parent closes its end, so the read below meets end of file and the result is -1.
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    int code = kNoSuchUser;
    // The order matters: dropping the groups and changing the group id need root's rights, which
    // setuid gives up, so the user id goes last.
    if (!as_nobody ||
        (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0)) {
      SystemSerialPort port(backend);
      port.OpenPort(path);
      code = port.LastErrorCode();
    }
    (void)!::write(pipe_fds[1], &code, sizeof code);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  int code = -1;
  // A short or empty read means the child ended without reporting, and a half-filled code must not
  // be taken for an answer.
  if (::read(pipe_fds[0], &code, sizeof code) != sizeof code) code = -1;
  ::close(pipe_fds[0]);
  ::waitpid(child, nullptr, 0);
  return code;
}

TEST_P(SerialPortTest, HeldPortRefusesAnotherProcess) {
  auto port = OpenPort();
  EXPECT_EQ(OpenInOtherProcess(pty_.SlavePath(), GetParam()), kPortOwnedByOther);
  // Either backend's lock holds against the other.
  EXPECT_EQ(OpenInOtherProcess(pty_.SlavePath(), MakeNativePortDevice), kPortOwnedByOther);
  // With the holder gone the same open must succeed, which shows that the refusals came from the
  // lock and not from the child's setting.
  port->ClosePort();
  EXPECT_EQ(OpenInOtherProcess(pty_.SlavePath(), GetParam()), 0);
}

TEST(NativeSerialPortTest, UnprivilegedOpensSeePermissionAndExclusiveUse) {
  // Only root can take on another user's id, and the second half needs a user without root's
  // rights because TIOCEXCL does not stop root.
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Pty pty;
  ASSERT_TRUE(pty.Ok());
  const auto native = MakeNativePortDevice;
  // A fresh pty belongs to root, group tty, mode 0620: others may not open it.
  int code = OpenInOtherProcess(pty.SlavePath(), native, true);
  if (code == kNoSuchUser) GTEST_SKIP() << "cannot switch to the user nobody here";
  EXPECT_EQ(code, EACCES);

  // Opens the node to everyone, so from here on file permissions cannot be the reason for a
  // refusal. The open that follows proves it before the port is held.
  ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0666), 0);
  EXPECT_EQ(OpenInOtherProcess(pty.SlavePath(), native, true), 0);
  SystemSerialPort holder;
  holder.OpenPort(pty.SlavePath());
  ASSERT_EQ(holder.LastErrorCode(), 0);
  EXPECT_EQ(OpenInOtherProcess(pty.SlavePath(), native, true),
            kPortOwnedByOther);  // refused by TIOCEXCL
}

TEST_P(SerialPortTest, ReopenStartsWithEmptyBuffers) {
  auto port = OpenPort();
  ASSERT_TRUE(pty_.Write("stale\r\n"));
  EXPECT_EQ(port->ReadByte(2000), 's');  // the rest sits in the input buffer
  port->ClosePort();

  port->OpenPort(pty_.SlavePath());
  ASSERT_EQ(port->LastErrorCode(), 0);
  port->ConfigurePort(9600);
  ASSERT_TRUE(pty_.Write("fresh\r\n"));
  // Had "tale\r\n" outlived the close, this would return it instead of the new line.
  EXPECT_EQ(port->ReadUntil("\r\n", 2000), "fresh");
  EXPECT_EQ(port->WriteText("again"), 5);
  EXPECT_EQ(pty_.Read(5), "again");
}

TEST_P(SerialPortTest, PurgeDropsPendingInput) {
  auto port = OpenPort();
  ASSERT_TRUE(pty_.Write("old"));
  // Reading one byte first pulls input into the port, so the purge must drop what the port itself
  // holds and not just what waits in the system.
  EXPECT_EQ(port->ReadByte(2000), 'o');
  port->PurgePort();
  EXPECT_EQ(port->LastErrorCode(), 0);
  EXPECT_EQ(port->ReadByte(20), 0);
  EXPECT_EQ(port->LastErrorCode(), kPortTimeout);
}

TEST_P(SerialPortTest, ConfigureAcceptsTheOfferedSpeedsAndRefusesNonsense) {
  auto port = OpenPort();
  for (int speed : {9600, 19200, 38400, 57600, 115200, 4800}) {
    port->ConfigurePort(speed);
    EXPECT_EQ(port->LastErrorCode(), 0) << speed;
  }
  // Zero needs its own check because a termios speed of zero means hang up, not a slow line.
  for (int speed : {0, -9600}) {
    port->ConfigurePort(speed);
    EXPECT_EQ(port->LastErrorCode(), kPortWrongParameter) << speed;
  }
  // Still usable after a refused speed.
  EXPECT_EQ(port->WriteText("k"), 1);
  EXPECT_EQ(pty_.Read(1), "k");
}

TEST(NativeSerialPortTest, ConfiguresRawEightNOneAtTheSpeed) {
  Pty pty;
  SystemSerialPort port;
  port.OpenPort(pty.SlavePath());
  port.ConfigurePort(57600);
  ASSERT_EQ(port.LastErrorCode(), 0);
  // Root may open the node beside the held port and look at its settings.
  int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) GTEST_SKIP() << "the port is exclusive to its holder here";
  termios t{};
  ASSERT_EQ(::tcgetattr(fd, &t), 0);
  ::close(fd);
  EXPECT_EQ(::cfgetospeed(&t), B57600);
  EXPECT_EQ(::cfgetispeed(&t), B57600);
  // The mask covers data bits, parity, stop bits and hardware flow control. Equal to CS8 alone, it
  // means eight data bits, no parity, one stop bit and no RTS/CTS.
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
  // With one of these on, input bytes would be changed or swallowed: IXON acts on 0x11 and 0x13,
  // ICRNL turns '\r' into '\n', and ISTRIP cuts off the top bit.
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
}

// Speeds beyond the standard table go through the kernel's arbitrary-rate
// interface and are set exactly, as the device reads them back.
TEST(NativeSerialPortTest, AnySpeedTheDeviceTakesIsSetExactly) {
  Pty pty;
  ASSERT_TRUE(pty.Ok());
  SystemSerialPort port;
  port.OpenPort(pty.SlavePath());
  // A standard speed stands between unusual ones, so changing over is tested in both directions.
  // 12345 has no constant of its own and must not be rounded to a near one.
  for (int speed : {12345, 250000, 115200, 1000000}) {
    port.ConfigurePort(speed);
    EXPECT_EQ(port.LastErrorCode(), 0) << speed;
    EXPECT_EQ(linux_serial::CurrentSpeed(pty.MasterFd()), speed);
  }
}

// A terminal given by mistake as the port gets back what it had: echo, line
// editing, signals and its speed, an unusual one included.
TEST(NativeSerialPortTest, CloseRestoresTheLineSettingsItFound) {
  Pty pty;
  ASSERT_TRUE(pty.Ok());
  const int master = pty.MasterFd();  // its settings are the port's
  termios cooked{};
  ASSERT_EQ(::tcgetattr(master, &cooked), 0);
  cooked.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
  cooked.c_iflag |= ICRNL | IXON;
  cooked.c_oflag |= OPOST | ONLCR;
  ::cfsetispeed(&cooked, B38400);
  ::cfsetospeed(&cooked, B38400);
  ASSERT_EQ(::tcsetattr(master, TCSANOW, &cooked), 0);
  // Read back because tcsetattr may succeed after making only some of the changes; the later
  // comparison needs what the terminal really holds.
  ASSERT_EQ(::tcgetattr(master, &cooked), 0);

  SystemSerialPort port;
  port.OpenPort(pty.SlavePath());
  port.ConfigurePort(115200);
  termios open{};
  ASSERT_EQ(::tcgetattr(master, &open), 0);
  // Shows that opening and configuring did change the settings; otherwise the comparison after the
  // close would prove nothing.
  EXPECT_EQ(open.c_lflag & ECHO, 0u);
  port.ClosePort();

  termios after{};
  ASSERT_EQ(::tcgetattr(master, &after), 0);
  EXPECT_EQ(after.c_iflag, cooked.c_iflag);
  EXPECT_EQ(after.c_oflag, cooked.c_oflag);
  EXPECT_EQ(after.c_cflag, cooked.c_cflag);
  EXPECT_EQ(after.c_lflag, cooked.c_lflag);
  EXPECT_TRUE(std::equal(std::begin(after.c_cc), std::end(after.c_cc), std::begin(cooked.c_cc)));
  EXPECT_EQ(::cfgetospeed(&after), B38400);

  // The termios speed constants cannot name 12345, so putting it back takes more than restoring an
  // ordinary termios copy.
  ASSERT_EQ(linux_serial::SetArbitrarySpeed(master, 12345), 0);
  port.OpenPort(pty.SlavePath());
  port.ConfigurePort(9600);
  port.ClosePort();
  EXPECT_EQ(linux_serial::CurrentSpeed(master), 12345);
}

// The serial driver's low-latency flag, through the device's driver calls:
// asked for on open where it is off and put back on close; a refusal, or a
// device without the setting (a pseudo-terminal), opens all the same and is
// left alone.
// Once an exchange has taught the port when a reply is due, it waits for the
// next one actively near that time; a reply that comes early, late or not
// at all is still read as before, and a silence still ends at the time-out.
TEST(NativeSerialPortTest, ForetoldRepliesComeEarlyLateOrNever) {
  Pty pty;
  ASSERT_TRUE(pty.Ok());
  SystemSerialPort port(MakeNativePortDevice);
  port.OpenPort(pty.SlavePath());
  port.ConfigurePort(921600);
  ASSERT_EQ(port.LastErrorCode(), 0);
  const std::string request(270, 'r');
  // One round trip: the request goes out and is read at the far end before the reply thread
  // starts, so no reply can come ahead of its request. An empty reply stands for silence. The
  // thread uses local variables by reference and is therefore joined before the lambda returns.
  auto exchange = [&](const char* reply, int delay_ms, int timeout_ms) {
    EXPECT_EQ(port.WriteText(request), 270);
    EXPECT_EQ(pty.Read(270), request);
    std::thread far_side([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      if (*reply != 0) pty.Write(reply);
    });
    std::uint8_t byte = port.ReadByte(timeout_ms);
    far_side.join();
    return std::pair<int, int>(byte, port.LastErrorCode());
  };
  EXPECT_EQ(exchange("a", 0, 2000), std::pair(int{'a'}, 0));   // teaches a short time
  EXPECT_EQ(exchange("b", 30, 2000), std::pair(int{'b'}, 0));  // later than foretold
  EXPECT_EQ(exchange("c", 0, 2000), std::pair(int{'c'}, 0));   // earlier than foretold
  EXPECT_EQ(exchange("", 0, 50), std::pair(0, kPortTimeout));  // never
  // After a silence the port must still take a prompt reply, with neither the time-out code nor
  // the learnt delay getting in the way.
  EXPECT_EQ(exchange("d", 0, 2000), std::pair(int{'d'}, 0));
}

// Hands the device a pair of recording functions in place of the real driver calls, then compares
// the calls made on open and on close separately. The flag is set back only if this device turned
// it on.
TEST(NativeSerialPortTest, AsksForLowLatencyAndPutsBackWhatWasThere) {
  using Calls = std::vector<std::string>;
  struct Case {
    const char* name;
    int get_error;
    bool initially_on;
    int set_error;
    Calls on_open;
    Calls on_close;
  };
  // If the flag is already on, or cannot be read, no set is tried. When the set is refused with
  // EPERM nothing has changed, so the close makes no call either.
  const Case cases[] = {
      {"off", 0, false, 0, {"get", "set on"}, {"set off"}},
      {"already on", 0, true, 0, {"get"}, {}},
      {"refused", 0, false, EPERM, {"get", "set on"}, {}},
      {"no such setting", ENOTTY, false, 0, {"get"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    Calls calls;
    LowLatencyCalls driver{[&](int, bool* on) {
                             calls.push_back("get");
                             *on = c.initially_on;
                             return c.get_error;
                           },
                           [&](int, bool on) {
                             calls.push_back(on ? "set on" : "set off");
                             return c.set_error;
                           }};
    auto device = MakeNativePortDeviceWith(driver);
    ASSERT_EQ(device->Open(pty.SlavePath()), 0);
    EXPECT_EQ(calls, c.on_open);
    int error = 0;
    // A byte gets through in all four cases, so trouble with the flag does not spoil the open
    // port.
    EXPECT_EQ(device->Write(reinterpret_cast<const std::uint8_t*>("k"), 1, 1000, &error), 1u);
    EXPECT_EQ(pty.Read(1), "k");
    // Forgets the calls made on open, leaving only those of the close to compare.
    calls.clear();
    device->Close();
    EXPECT_EQ(calls, c.on_close);
  }
}

TEST_P(SerialPortTest, WriteBlockedPastTheDeadlockTimeoutFails) {
  auto port = OpenPort();
  // Shortens the wait for a blocked write to 50 ms, so the test ends soon after the buffer is
  // full.
  port->SetDeadlockTimeout(50);
  // Nobody reads the other end, so the pty's buffer fills up.
  const std::string block(1 << 20, 'x');
  int written = port->WriteText(block);
  EXPECT_EQ(port->LastErrorCode(), kPortTimeout);
  EXPECT_GE(written, 0);
  // Part of the 1048576 bytes may have gone out before the block. The return value counts those,
  // so it stays below the full size even though the call failed.
  EXPECT_LT(written, static_cast<int>(block.size()));
}

TEST_P(SerialPortTest, EndlessLineWithoutTerminatorEndsWithMaxBuffer) {
  auto port = OpenPort();
  // Writes from a second thread because the pty cannot hold this much and the write blocks until
  // the port reads. The extra 4096 bytes carry the line past the limit.
  std::thread writer(
      [this] { pty_.Write(std::string(SystemSerialPort::kMaxLineLength + 4096, 'x')); });
  EXPECT_EQ(port->ReadUntil("\r\n", 2000), "");
  EXPECT_EQ(port->LastErrorCode(), kPortMaxBuffer);
  port->ClosePort();  // lets a writer still blocked on the pty go
  writer.join();
}

TEST_P(SerialPortTest, HangUpOfTheOtherEndIsAFailureNotATimeOut) {
  auto port = OpenPort();
  pty_.Close();
  EXPECT_EQ(port->ReadByte(5000), 0);
  EXPECT_NE(port->LastErrorCode(), 0);
  // A lost connection must be told apart from a device that is merely silent, although ReadByte
  // returns 0 for both.
  EXPECT_NE(port->LastErrorCode(), kPortTimeout);
  port->ClosePort();
  EXPECT_FALSE(port->PortIsOpen());
}

// A further backend is added to this list. Its tests then need a name of their own, since the
// lambda gives the same one for any parameter and GoogleTest requires the names to differ.
INSTANTIATE_TEST_SUITE_P(Backends, SerialPortTest, ::testing::Values(MakeNativePortDevice),
                         [](const auto&) { return "Native"; });

}  // namespace
}  // namespace lumo
