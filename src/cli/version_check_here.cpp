// The window's start-up check run in this process, its log lines on stdout.
// It needs QtCore and QtNetwork, so on Linux and macOS only the small program
// lumoloader-check-version runs it, and lumoloader-cli stays free of Qt.
// The exit status is 0 when a published version was read and compared,
// whether or not it is newer, and 1 when none could be read.
#include "cli/version_check_here.h"

#include <QCoreApplication>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "cli/commands.h"
#include "versioncheck/version_check.h"

namespace lumo::cli {

namespace {

class StdoutDisplay : public OperatorDisplay {
 public:
  void LogLine(const std::string& text, Severity) override {
    std::cout << text << '\n' << std::flush;
  }
  void ShowProgress(const Progress&) override {}
  void ClearProgress() override {}
};

}  // namespace

int RunVersionCheckHere() {
  // The HTTP client needs an application object; reuse one if the caller made it.
  static int argc = 1;
  static char name[] = "lumoloader-cli";
  static char* argv[] = {name, nullptr};
  std::unique_ptr<QCoreApplication> application;
  if (QCoreApplication::instance() == nullptr) {
    application = std::make_unique<QCoreApplication>(argc, argv);
  }

  StdoutDisplay display;
  versioncheck::VersionCheck check(display);
  try {
    const versioncheck::CheckOutcome outcome = check.Run();
    return outcome == versioncheck::CheckOutcome::kUnknown ? kExitFailed : kExitOk;
  } catch (const std::exception& error) {
    std::cerr << "lumoloader-cli: " << error.what() << '\n';
    return kExitFailed;
  }
}

}  // namespace lumo::cli
