/*
 * Runs the built window program as a child process and checks its exit status and text for help,
 * version and unexpected arguments. Each case pairs an environment with arguments; the helper
 * turns the finished process into an outcome, which the test compares with the expected status and
 * a piece of the output. The child inherits this process's environment, so a case states only its
 * differences.
 */
#include <QCoreApplication>
#include <QProcess>
#include <string>
#include <utility>
#include <vector>

#include "versioncheck/version_check.h"
#include "window_fixture.h"

namespace lumo::app {
namespace {

// The environment the program starts with: this one, less `removed`, plus `set`.
struct Environment {
  std::vector<const char*> removed;
  std::vector<std::pair<const char*, const char*>> set;
};

// The status stays -1 unless the program exits normally, so a crash or a time-out matches none of
// the expected codes 0 and 2.
struct Outcome {
  int status = -1;
  std::string output;  // stdout and stderr, with LF line ends
};

// The window's program: built beside this one's build folder, or on Windows
// deployed beside this program with the DLLs both load.
QString WindowProgram() {
#ifdef _WIN32
  return QCoreApplication::applicationDirPath() + "/lumoloader.exe";
#else
  return LUMO_WINDOW_PATH;
#endif
}

Outcome RunWindowProgram(const Environment& environment, const QStringList& arguments) {
  QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
  // Removal comes first, so a name in both lists ends up set.
  for (const char* name : environment.removed) variables.remove(name);
  for (const auto& [name, value] : environment.set) variables.insert(name, value);
  QProcess process;
  process.setProcessEnvironment(variables);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(WindowProgram(), arguments);
  Outcome outcome;
  // False after 60 seconds or when the program could not start; the output then stays empty too.
  if (!process.waitForFinished(60000)) return outcome;
  outcome.output = process.readAll().toStdString();
  std::erase(outcome.output, '\r');
  if (process.exitStatus() == QProcess::NormalExit) outcome.status = process.exitCode();
  return outcome;
}

TEST(WindowCommandLine, HelpAndVersionNeedNoDisplayAndOtherArgumentsAreRefused) {
  lumo::testing::TestApplication();
  // Dropping QT_QPA_PLATFORM as well keeps an inherited platform choice from standing in for the
  // missing display.
  const Environment no_display{{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, {}};
  struct Case {
    Environment environment;
    QStringList arguments;
    int status;
    std::string output;  // printed whole (Qt may add warnings of its own)
  };
  const Case cases[] = {
      {no_display,
       {"--help"},
       0,
       "Updates the firmware and resources of a Velmira Lumo instrument: the window.\n"
       "Usage: lumoloader [--help] [--version]\n"},
      {no_display, {"-platform", "offscreen", "-h"}, 0, "Updates the firmware"},
      {no_display, {"--version"}, 0, std::string("lumoloader ") + versioncheck::ToolVersion() + "\n"},
      {{{}, {{"QT_QPA_PLATFORM", "offscreen"}}},
       {"--port", "/dev/ttyUSB0"},
       2,
       "lumoloader: the window takes no argument \"--port\"\n"
       "Run with --help for more information.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const Outcome outcome = RunWindowProgram(c.environment, c.arguments);
    EXPECT_EQ(outcome.status, c.status) << outcome.output;
    EXPECT_NE(outcome.output.find(c.output), std::string::npos) << outcome.output;
  }
  // The table checks only how the help begins; this run looks for the settings named anywhere in
  // it.
  const std::string help = RunWindowProgram(no_display, {"--help"}).output;
  for (const char* knob : {"LUMOLOADER_PORTS", "LUMOLOADER_VERSIONS_URL", "Lumoloader.cfg"}) {
    EXPECT_NE(help.find(knob), std::string::npos) << knob;
  }
}

}  // namespace
}  // namespace lumo::app
