// lumoloader-sim as a program, through the real serial port.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bootloader/medpic_frames.h"
#include "instrument/nmea.h"
#include "serial/system/system_serial_port.h"
#include "support/sim_process.h"
#include "support/temp_folder.h"

namespace lumo {
namespace {

using testing::ReadLines;
using testing::TempFolder;

// An upper limit that turns a missing reply into a failed test instead of an endless wait.
constexpr int kByteTimeoutMs = 2000;

// The request takes the first two bytes and the reply is stored over it in the same buffer. A good
// reply counts five bytes: the two echoed, minor version, major version and checksum.
FrameResult VersionExchange(SerialPort& port) {
  std::array<std::uint8_t, 11> buffer{0x00, 0x02};
  return Transact(port, buffer, 2, {.timeout_ms = kByteTimeoutMs});
}

TEST(SimProgram, ServesAcrossReopenWhileTheToolsLockHolds) {
  testing::SimProcess sim;
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  SystemSerialPort port, second;
  for (int round = 0; round < 2; ++round) {
    port.OpenPort(sim.Path());
    ASSERT_TRUE(port.PortIsOpen()) << port.LastErrorCode();
    port.ConfigurePort(115200);
    EXPECT_EQ(VersionExchange(port), FrameResult::Bytes(5));

    // Opening the same path again must fail while the first port holds it. ClosePort gives it up,
    // and the second round shows that the program goes on serving after its port was closed.
    second.OpenPort(sim.Path());
    EXPECT_FALSE(second.PortIsOpen());
    EXPECT_EQ(second.LastErrorCode(), kPortOwnedByOther);
    port.ClosePort();
  }
  EXPECT_EQ(sim.Stop(), 0);
}

TEST(SimProgram, WritesDumpAndTranscriptWhenStopped) {
  // Declared before the simulator, so it is destroyed after it and the folder is still there while
  // the program writes its files.
  const TempFolder dir;
  ASSERT_FALSE(dir.Path().empty());
  std::string link = dir / "port", dump = dir / "dump.txt", transcript = dir / "transcript.txt";
  testing::SimProcess sim(
      {"--link", link, "--dump", dump, "--transcript", transcript, "--boot-version", "3.4"});
  ASSERT_TRUE(sim.Ok()) << sim.Error();

  SystemSerialPort port;
  port.OpenPort(link);
  ASSERT_TRUE(port.PortIsOpen()) << port.LastErrorCode();
  std::array<std::uint8_t, 11> version{0x00, 0x02};
  ASSERT_EQ(Transact(port, version, 2, {.timeout_ms = kByteTimeoutMs}), FrameResult::Bytes(5));
  // The minor version comes first, so 3.4 arrives as 4, then 3.
  EXPECT_EQ(version[3], 3);
  EXPECT_EQ(version[2], 4);

  // Five header bytes, with the address low byte first (00 01 00 is 0x100), and 256 data bytes
  // make the 261 sent.
  std::array<std::uint8_t, 262> write{0x02, 0x01, 0x00, 0x01, 0x00};  // device address 0x100
  for (int i = 0; i < 256; ++i) write[5 + i] = static_cast<std::uint8_t>(0xFF - i);
  ASSERT_EQ(Transact(port, write, 261, {.retries = 2, .timeout_ms = kByteTimeoutMs}),
            FrameResult::Bytes(6));
  port.ClosePort();
  // Must come before the files are read, as they are complete only once the program has ended.
  ASSERT_EQ(sim.Stop(), 0);

  auto rows = ReadLines(dump);
  // Rows hold 16 bytes, so 256 bytes fill 16 of them. Their addresses count bytes, two to each
  // device address: 0x100 becomes 000200, and the last row starts at 0x200 + 15 x 16 = 0x2F0.
  ASSERT_EQ(rows.size(), 16u);
  EXPECT_EQ(rows[0], "000200 FF FE FD FC FB FA F9 F8 F7 F6 F5 F4 F3 F2 F1 F0 ");
  EXPECT_EQ(rows[15].substr(0, 7), "0002F0 ");
  auto lines = ReadLines(transcript);
  // One line for each exchange, so this also shows that the write got through without a retry.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "bootloader 00 0002");
  EXPECT_EQ(lines[1].substr(0, 26), "bootloader 02 0201000100FF");
  EXPECT_NE(::access(link.c_str(), F_OK), 0) << "the link is removed at exit";
}

TEST(SimProgram, PassesFirmwareOptionsThrough) {
  testing::SimProcess sim({"--firmware", "--fw-version", "9.9-1", "--fw-identity", "LUMO X"});
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  SystemSerialPort port;
  port.OpenPort(sim.Path());
  ASSERT_TRUE(port.PortIsOpen());
  port.WriteText("$PVLMVID*" + NMEAChecksum("PVLMVID") + "\r\n");
  std::string reply = port.ReadUntil("\r\n", kByteTimeoutMs);
  // Cut at the "*", which leaves the checksum out of the comparison.
  EXPECT_EQ(reply.substr(0, reply.find('*')), "$PVLMVID,LUMO X,9.9-1");
}

// Switched on normally, then set into programming mode by its keys: the
// firmware answers until the time has passed since the port was opened,
// then the bootloader does.
TEST(SimProgram, EntersItsBootloaderTheGivenTimeAfterThePortWasOpened) {
  // The 0.7 s pause is longer than the 0.5 s given, so if time ran from the program's start, the
  // bootloader would already be there at the first request and the firmware's answer would not
  // come.
  testing::SimProcess sim({"--firmware", "--programming-after", "0.5"});
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  // Until the port is opened no time runs.
  ::usleep(700'000);
  SystemSerialPort port;
  const auto opened = std::chrono::steady_clock::now();
  port.OpenPort(sim.Path());
  ASSERT_TRUE(port.PortIsOpen());
  port.ConfigurePort(115200);
  port.WriteText("$PVLMVID*" + NMEAChecksum("PVLMVID") + "\r\n");
  std::string reply = port.ReadUntil("\r\n", kByteTimeoutMs);
  EXPECT_EQ(reply.substr(0, 9), "$PVLMVID,") << "the firmware runs at first";
  port.ClosePort();

  // Time goes on while the port is closed. `opened` was taken just before the first opening, so
  // 600 ms leaves 100 ms over the 500 for the opening itself.
  std::this_thread::sleep_until(opened + std::chrono::milliseconds(600));
  port.OpenPort(sim.Path());
  ASSERT_TRUE(port.PortIsOpen());
  port.ConfigurePort(115200);
  EXPECT_EQ(VersionExchange(port), FrameResult::Bytes(5)) << "then the bootloader answers";
  EXPECT_EQ(sim.Stop(), 0);
}

TEST(SimProgram, PacedReplyTakesTheLinesTimeAndNotesItsLateness) {
  const TempFolder dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string wire = dir / "wire.log";
  testing::SimProcess sim({"--baud", "1200", "--wire-log", wire});
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  SystemSerialPort port;
  port.OpenPort(sim.Path());
  ASSERT_TRUE(port.PortIsOpen());
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(VersionExchange(port), FrameResult::Bytes(5));
  // The 6-byte request and the 8-byte reply occupy a 1200 bit/s line for
  // 14 x 10 / 1200 s; a busy machine may only make it later.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::microseconds(116'666));
  port.ClosePort();
  ASSERT_EQ(sim.Stop(), 0);

  auto lines = ReadLines(wire);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines.front().find(" in "), std::string::npos) << lines.front();
  EXPECT_TRUE(lines.front().ends_with(" bootloader 00")) << lines.front();
  // Eight is the length of the version reply on the wire, start, checksum and end bytes included.
  EXPECT_NE(lines.back().find(" out 8 late "), std::string::npos) << lines.back();
}

// Every usage error exits with 2, as its manual page says, whether CLI11 or
// the program itself refuses the argument.
TEST(SimProgram, RefusesBadArgumentsWithTwo) {
  // Some of these are malformed values or unknown names; --programming-after 2 is a valid number
  // that is refused because --firmware is missing.
  const std::vector<std::vector<std::string>> cases = {{"--boot-version", "two"},
                                                       {"--noise", "1G"},
                                                       {"--baud", "-5"},
                                                       {"--no-such-flag"},
                                                       {"--programming-after", "2"},
                                                       {"--firmware", "--programming-after", "-1"}};
  for (const auto& args : cases) {
    testing::SimProcess sim(args);
    EXPECT_FALSE(sim.Ok()) << args[0];
    // Stop gives the exit code even though the program never got as far as offering a port.
    EXPECT_EQ(sim.Stop(), 2) << args[0];
  }
}

}  // namespace
}  // namespace lumo
