#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <string>

#include "versioncheck/version_check.h"

namespace lumo::app {
namespace {

struct Outcome {
  int status = -1;
  std::string output;  // stdout and stderr
};

Outcome RunWindowProgram(const std::string& environment, const std::string& arguments) {
  const std::string command =
      "env " + environment + " '" + LUMO_WINDOW_PATH + "' " + arguments + " 2>&1";
  Outcome outcome;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, n);
  const int status = ::pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

TEST(WindowCommandLine, HelpAndVersionNeedNoDisplayAndOtherArgumentsAreRefused) {
  const std::string no_display = "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM";
  struct Case {
    std::string environment;
    std::string arguments;
    int status;
    std::string output;  // printed whole (Qt may add warnings of its own)
  };
  const Case cases[] = {
      {no_display, "--help", 0,
       "Updates the firmware and resources of a Velmira Lumo instrument: the window.\n"
       "Usage: lumoloader [--help] [--version]\n"},
      {no_display, "-platform offscreen -h", 0, "Updates the firmware"},
      {no_display, "--version", 0, std::string("lumoloader ") + ToolVersion() + "\n"},
      {"QT_QPA_PLATFORM=offscreen", "--port /dev/ttyUSB0", 2,
       "lumoloader: the window takes no argument \"--port\"\n"
       "Run with --help for more information.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome outcome = RunWindowProgram(c.environment, c.arguments);
    EXPECT_EQ(outcome.status, c.status) << outcome.output;
    EXPECT_NE(outcome.output.find(c.output), std::string::npos) << outcome.output;
  }
  const std::string help = RunWindowProgram(no_display, "--help").output;
  for (const char* knob : {"LUMOLOADER_PORTS", "LUMOLOADER_VERSIONS_URL", "Lumoloader.cfg"}) {
    EXPECT_NE(help.find(knob), std::string::npos) << knob;
  }
}

}  // namespace
}  // namespace lumo::app
