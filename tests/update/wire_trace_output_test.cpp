// The trace's output failing (the write-failure seam behind a full disk or
// /dev/full): the first refused line is told once with its reason, nothing is
// written after it, and the port sees every exchange as it would untraced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/scripted_port.h"
#include "update/show_error.h"
#include "update/wire_trace.h"

namespace lumo {
namespace {

using testing::ScriptedPort;

// An output with room for `room` bytes, like a disk that fills: a write
// takes what fits, then fails.
struct LimitedOutput {
  explicit LimitedOutput(std::size_t bytes) : room(bytes) {}

  std::size_t room;
  std::string text;
  int calls = 0;
  int calls_after_failure = 0;
  bool failed = false;

  std::string Write(std::string_view line) {
    ++calls;
    if (failed) ++calls_after_failure;
    const std::size_t fits = std::min(line.size(), room - text.size());
    text.append(line.substr(0, fits));
    if (fits == line.size()) return {};
    failed = true;
    return "No space left on device";
  }
};

// Opens, sets the speed, sends ten sentences and reads their replies, closes.
void Exchange(SerialPort& port) {
  port.OpenPort("COM9");
  port.ConfigurePort(9600);
  const std::string sentence = "$PVLMVID*00\r\n";
  for (int i = 0; i < 10; ++i) {
    port.WriteBlock(reinterpret_cast<const std::uint8_t*>(sentence.data()), sentence.size());
    port.ReadUntil("\r\n", 100);
  }
  port.ClosePort();
}

ScriptedPort Instrument() {
  ScriptedPort port;
  for (int i = 0; i < 10; ++i) {
    const std::string reply = "$PVLMVID,LUMO,3.2-15*00\r\n";
    port.replies.emplace_back(reply.begin(), reply.end());
  }
  return port;
}

// The trace without the times that start its lines, which differ from run to run.
std::string WithoutTimes(const std::string& text) {
  std::string out;
  bool line_start = true;
  for (char c : text) {
    if (line_start && c >= '0' && c <= '9') continue;
    if (line_start) out += 'T';
    line_start = c == '\n';
    out += c;
  }
  return out;
}

// The whole trace of Exchange when the output never fails.
std::string WholeTrace() {
  ScriptedPort port = Instrument();
  LimitedOutput output(1 << 20);
  WireTrace traced(port, [&](std::string_view text) { return output.Write(text); });
  Exchange(traced);
  return output.text;
}

struct Case {
  const char* name;
  std::size_t room;
};

class TraceOutputTest : public ::testing::TestWithParam<Case> {};

TEST_P(TraceOutputTest, FirstFailureIsToldOnceAndTheExchangesGoOn) {
  const std::string whole = WholeTrace();
  ASSERT_GT(whole.size(), 200u);
  const std::size_t room = GetParam().room;
  const bool fails = room != SIZE_MAX;

  ScriptedPort port = Instrument();
  LimitedOutput output(room);
  std::vector<std::string> told;
  WireTrace traced(
      port, [&](std::string_view text) { return output.Write(text); },
      [&](const std::string& reason) { told.push_back(reason); });
  Exchange(traced);

  // The port saw everything, with or without the trace.
  EXPECT_EQ(port.writes.size(), 10u);
  EXPECT_FALSE(port.PortIsOpen());
  // What fitted is the start of the whole trace; nothing after the failure.
  if (fails) {
    EXPECT_EQ(output.text.size(), room);
  }
  EXPECT_EQ(WithoutTimes(whole).rfind(WithoutTimes(output.text), 0), 0u) << output.text;
  EXPECT_EQ(output.calls_after_failure, 0);
  EXPECT_EQ(traced.Stopped(), fails);
  EXPECT_EQ(told, fails ? std::vector<std::string>{"No space left on device"}
                        : std::vector<std::string>{});

  // A new output (the window's next run) is written again.
  std::string next;
  traced.SetOutput([&](std::string_view text) {
    next.append(text);
    return std::string();
  });
  EXPECT_FALSE(traced.Stopped());
  traced.OpenPort("COM9");
  EXPECT_NE(next.find("| open COM9\n"), std::string::npos) << next;
  // Without an output the lines are dropped, and the port still works.
  traced.SetOutput({});
  traced.ClosePort();
  EXPECT_EQ(next.find("| close"), std::string::npos) << next;
  EXPECT_FALSE(port.PortIsOpen());
}

INSTANTIATE_TEST_SUITE_P(Outputs, TraceOutputTest,
                         ::testing::Values(Case{"NoRoomAtAll", 0}, Case{"RoomForOneLine", 40},
                                           Case{"RoomForHalf", 400}, Case{"RoomForAll", SIZE_MAX}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TraceStoppedLine, NamesTheFileAndTheReason) {
  EXPECT_EQ(TraceStoppedLine("/dev/full", "No space left on device"),
            "The trace file /dev/full cannot be written: No space left on device. The trace "
            "stops here; the run goes on.");
}

}  // namespace
}  // namespace lumo
