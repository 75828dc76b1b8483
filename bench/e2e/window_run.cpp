// The window's update run, in-process through the app library: the real
// MainWindow on Qt's offscreen platform with the firmware file chosen in advance,
// the port and speed taken from a settings file written here.
#include "e2e/window_run.h"

#include <stdlib.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/dialogs.h"
#include "app/main_window.h"

namespace lumo::bench {
namespace {

class FixedFile : public app::Dialogs {
 public:
  explicit FixedFile(std::string file) : file_(std::move(file)) {}
  std::optional<std::string> AskFile(const app::FileDialogSettings&) override { return file_; }
  bool AskYesNo(const std::string&) override { return false; }
  void ShowMessage(const std::string& text) override {
    std::fprintf(stderr, "message box: %s\n", text.c_str());
  }
  void ShowError(const std::string& text) override { ShowMessage(text); }

 private:
  std::string file_;
};

}  // namespace

int RunWindowUpdate(const std::string& port, const std::string& firmware, int baud,
                    const std::string& home) {
  // Nothing of the user's is read or written, and the start-up check fails
  // at once instead of waiting for a server.
  std::filesystem::create_directories(home + "/config/Lumoloader");
  std::filesystem::create_directories(home + "/Documents");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  ::setenv("LUMOLOADER_VERSIONS_URL", "http://127.0.0.1:1/velmira.inf", 1);
  ::setenv("LUMOLOADER_PORTS", port.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::ofstream(home + "/config/Lumoloader/Lumoloader.cfg")
      << "[Application]\nComPort=" << port << "\nBaudRate=" << baud << "\n";

  static int argc = 1;
  static char name[] = "lumoloader";
  static char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  QApplication::setApplicationName("Lumoloader");
  app::MainWindow::Parts parts = app::MainWindow::DefaultParts();
  parts.dialogs = std::make_unique<FixedFile>(firmware);
  app::MainWindow window(std::move(parts));

  bool completed = false;
  QObject::connect(&window, &app::MainWindow::startupFinished,
                   [&] { QTimer::singleShot(0, [&] { window.StartUpdate(); }); });
  QObject::connect(&window, &app::MainWindow::runEnded, [&] {
    const auto& log = window.LogLines();
    completed = std::find(log.begin(), log.end(),
                          "Update completed. Please disconnect your device.") != log.end();
    if (!completed) {
      for (const std::string& line : log) std::fprintf(stderr, "window log: %s\n", line.c_str());
    }
    QApplication::exit(0);
  });
  window.show();
  QApplication::exec();
  return completed ? 0 : 1;
}

}  // namespace lumo::bench
