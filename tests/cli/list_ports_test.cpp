// lumoloader-cli --list-ports as a program: the ports the search tries, one
// per line and in its order, for the shell completion and for scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/candidate_ports.h"
#include "serial/system/port_description.h"
#include "support/cli_process.h"
#include "support/expected_log.h"
#include "support/temp_folder.h"

namespace lumo {
namespace {

using Cli = testing::CliProcess;
using testing::SplitLines;
using Lines = std::vector<std::string>;
using testing::kSample;

// The ports a search without --port went through, from its progress lines.
Lines SearchedPorts(const std::string& err) {
  const std::string mark = "progress: Connection search: ";
  Lines ports;
  for (const std::string& line : SplitLines(err)) {
    if (line.rfind(mark, 0) == 0) ports.push_back(line.substr(mark.size()));
  }
  return ports;
}

// The list is the search's own: the same names, in the same order, as an
// update that finds nothing goes through them.
TEST(ListPortsCommand, PrintsThePortsTheSearchTriesInItsOrder) {
  testing::TempFolder config;
  const std::string ports = " /nonexistent/lumo-b :/nonexistent/lumo-a:/nonexistent/lumo-b:";
  Cli list({"--list-ports"}, config.Path(), {}, ports);
  ASSERT_TRUE(list.Started());
  EXPECT_EQ(list.Wait(), 0) << list.err;
  EXPECT_EQ(list.out, "/nonexistent/lumo-b\n/nonexistent/lumo-a\n");
  EXPECT_EQ(list.err, "");

  Cli search({kSample}, config.Path(), {}, ports);
  ASSERT_TRUE(search.Started());
  EXPECT_EQ(search.Wait(), 1);
  EXPECT_EQ(SearchedPorts(search.err), SplitLines(list.out)) << search.err;
}

// Without LUMOLOADER_PORTS (or with it empty) the system's serial devices.
TEST(ListPortsCommand, WithoutThePortsVariableListsTheSystemsSerialDevices) {
  testing::TempFolder config;
  Cli list({"--list-ports"}, config.Path(), {}, "");
  ASSERT_TRUE(list.Started());
  EXPECT_EQ(list.Wait(), 0) << list.err;
  EXPECT_EQ(SplitLines(list.out), CandidatePortList(Platform::kLinux, std::nullopt,
                                                    LinuxSerialDevices("/sys/class/tty")));
}

// --details puts what the system knows beside each name; a port it knows
// nothing of (no USB device above it) keeps its name alone, so a reader of
// the plain list reads the same first column.
TEST(ListPortsCommand, DetailsAddTheDescriptionsTheSystemHas) {
  testing::TempFolder config;
  Lines expected;
  for (const std::string& port :
       CandidatePortList(Platform::kLinux, std::nullopt, LinuxSerialDevices("/sys/class/tty"))) {
    expected.push_back(PortWithDescription(port, PortDescription(port)));
  }
  Cli system({"--list-ports", "--details"}, config.Path(), {}, "");
  ASSERT_TRUE(system.Started());
  EXPECT_EQ(system.Wait(), 0) << system.err;
  EXPECT_EQ(SplitLines(system.out), expected);

  Cli named({"--list-ports", "--details"}, config.Path(), {}, "/nonexistent/lumo-a:/dev/ttyS0");
  ASSERT_TRUE(named.Started());
  EXPECT_EQ(named.Wait(), 0) << named.err;
  EXPECT_EQ(named.out, "/nonexistent/lumo-a\n/dev/ttyS0\n");
}

TEST(ListPortsCommand, TakesNoOtherArgument) {
  testing::TempFolder config;
  for (const Lines& args : {Lines{"--list-ports", kSample}, Lines{"--list-ports", "--port", "x"},
                            Lines{"--list-ports", "--inspect", kSample}, Lines{"--details"},
                            Lines{"--details", kSample}}) {
    Cli cli(args, config.Path());
    ASSERT_TRUE(cli.Started());
    EXPECT_EQ(cli.Wait(), 2) << ::testing::PrintToString(args);
    EXPECT_EQ(cli.out, "");
  }
}

}  // namespace
}  // namespace lumo
