// The three instrument commands against the lumoloader-sim program, its reply
// line paced as a real serial line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instrument/instrumentlink.h"
#include "instrument/nmea.h"
#include "serial/system/system_serial_port.h"
#include "support/sim_process.h"
#include "support/temp_folder.h"

namespace lumo {
namespace {

using testing::ReadLines;

TEST(InstrumentLinkSim, IdentifyWriteAndResetRoundTrip) {
  testing::TempFolder folder;
  const std::string transcript = folder / "transcript.txt";
  testing::SimProcess sim({"--firmware", "--baud", "115200", "--fw-identity", "VELMIRA LUMO 987654",
                           "--fw-version", "4.0-7", "--transcript", transcript});
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  SystemSerialPort port;
  port.OpenPort(sim.Path());
  port.ConfigurePort(115200);
  ASSERT_EQ(port.LastErrorCode(), 0);

  InstrumentIdentity identity;
  EXPECT_TRUE(IdentifyInstrument(port, identity).Ok());
  // The first 8 characters, "VELMIRA ", are dropped; the 11 that remain are padded with two spaces
  // to 13.
  EXPECT_EQ(identity.identity, "LUMO 987654  ");
  EXPECT_EQ(identity.version, "4.0-7");

  // One character more than the 220 that fit in a sentence, which forces a second sentence.
  std::string data(221, 'A');
  EXPECT_TRUE(
      WriteInstrumentMemory(port, {.selector = 1, .block = 2, .start_offset = 3, .data = data})
          .Ok());
  EXPECT_TRUE(ResetInstrument(port).Ok());
  port.ClosePort();
  // The sim has to end before the transcript is read, since it writes that file on stopping.
  ASSERT_EQ(sim.Stop(), 0);

  const std::string first = "PVLMWMM,1,2,3,110," + data.substr(0, 220);
  // The offset moves on by 110 bytes, 3 + 110 = 113. The single character left is half a byte, so
  // the count is 0, yet the character itself is still sent.
  const std::string second = "PVLMWMM,1,2,113,0,A";
  EXPECT_EQ(ReadLines(transcript),
            (std::vector<std::string>{
                "firmware $PVLMVID*5C", "firmware $" + first + "*" + NMEAChecksum(first),
                "firmware $" + second + "*" + NMEAChecksum(second), "firmware $PVLMRST*52"}));
}

}  // namespace
}  // namespace lumo
