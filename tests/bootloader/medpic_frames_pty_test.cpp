// The frame layer over a real port on a pseudo-terminal, where the test plays
// the device. A reply in several OS reads is tested with the scripted port in
// medpic_frames_test.cpp, which cuts it where it is told to.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "bootloader/medpic_frames.h"
#include "serial/system/system_serial_port.h"
#include "support/pty.h"

namespace lumo {
namespace {

// Over a real port what follows a frame stays for the next read, and a reply
// cut off still ends at the time-out (after an escape: kDleTimeout).
TEST(ReceiveFrame, RealPortKeepsWhatFollowsAndTimesOut) {
  testing::Pty pty;
  ASSERT_TRUE(pty.Ok());
  SystemSerialPort port;
  port.OpenPort(pty.SlavePath());
  ASSERT_EQ(port.LastErrorCode(), 0);
  std::array<std::uint8_t, 262> buffer{};

  ASSERT_TRUE(pty.Write(
      std::string("\x55\x55\x00\x05\x55\x01\xAA\x04\x55\x55\x00\x01\xFF\x04$X*00\r\n", 21)));
  EXPECT_EQ(ReceiveFrame(port, buffer, 2000), FrameResult::Bytes(4));
  EXPECT_EQ(buffer[1], 0x55);
  EXPECT_EQ(buffer[2], 0x01);
  EXPECT_EQ(ReceiveFrame(port, buffer, 2000), FrameResult::Bytes(3));
  EXPECT_EQ(port.ReadUntil("\r\n", 2000), "$X*00");

  ASSERT_TRUE(pty.Write(std::string("\x55\x55\x00\x05", 4)));
  EXPECT_EQ(ReceiveFrame(port, buffer, 50),
            FrameResult::Failure(FrameResult::Outcome::kDleTimeout));
  ASSERT_TRUE(pty.Write(std::string("\x55\x55\x00\x02", 4)));
  EXPECT_EQ(ReceiveFrame(port, buffer, 50), FrameResult::PortError(kPortTimeout));
}

}  // namespace
}  // namespace lumo
