// The real window, built from the real parts (Qt serial port, settings file,
// candidate ports from LUMOLOADER_PORTS, the start-up check) with scripted
// dialogs and short pauses, on Qt's offscreen platform. The settings folder
// (HOME and XDG_CONFIG_HOME, on Windows LOCALAPPDATA) and the versions
// address point into a temporary folder, so nothing of the user's settings is
// read or written and the start-up check fails at once. Windows names the
// documents folder through the shell, not the environment: there the data
// folder is the (throw-away) Wine prefix's.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTest>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/main_window.h"
#include "support/temp_folder.h"

namespace lumo::testing {

// The environment through Qt, which sets and removes variables alike on both
// systems (and the C library's getenv sees them).
inline void SetEnvironment(const char* name, const std::string& value) {
  qputenv(name, QByteArray::fromStdString(value));
}
inline void UnsetEnvironment(const char* name) { qunsetenv(name); }

// One QApplication for the whole test program, deleted after the last test
// so the toolkit releases what it holds.
inline QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "app_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* application = [] {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
      SetEnvironment("QT_QPA_PLATFORM", "offscreen");
    auto* app = new QApplication(argc, argv);
    QApplication::setApplicationName("Lumoloader");
    struct Owner : ::testing::Environment {
      explicit Owner(QApplication* app) : app(app) {}
      void TearDown() override { delete app; }
      QApplication* app;
    };
    ::testing::AddGlobalTestEnvironment(new Owner(app));
    return app;
  }();
  return *application;
}

// Dialog answers given in advance; every question is recorded. `on_ask`
// runs inside each dialog call, that is in the middle of a command.
class ScriptedDialogs : public app::Dialogs {
 public:
  std::optional<std::string> AskFile(const app::FileDialogSettings& settings) override {
    file_titles.push_back(settings.title.toStdString());
    if (on_ask) on_ask();
    if (files.empty()) return std::nullopt;
    std::optional<std::string> answer = files.front();
    files.pop_front();
    return answer;
  }
  bool AskYesNo(const std::string& question) override {
    questions.push_back(question);
    if (on_ask) on_ask();
    bool answer = !answers.empty() && answers.front();
    if (!answers.empty()) answers.pop_front();
    return answer;
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void ShowError(const std::string& text) override { errors.push_back(text); }

  std::deque<std::optional<std::string>> files;  // nothing: cancel
  std::deque<bool> answers;                      // Yes or No, in order
  std::function<void()> on_ask;
  std::vector<std::string> file_titles;
  std::vector<std::string> questions;
  std::vector<std::string> messages;
  std::vector<std::string> errors;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    ASSERT_FALSE(home_.Path().empty());
#ifdef _WIN32
    SetEnvironment("LOCALAPPDATA", home_ / "config");
#else
    std::filesystem::create_directories(home_ / "Documents");
    SetEnvironment("HOME", home_.Path());
    SetEnvironment("XDG_CONFIG_HOME", home_ / "config");
    UnsetEnvironment("XDG_DOCUMENTS_DIR");
#endif
    // Nothing listens on port 1: the download fails at once.
    SetEnvironment("LUMOLOADER_VERSIONS_URL", "http://127.0.0.1:1/velmira.inf");
    SetPorts({home_ / "no-such-port"});
  }
  void TearDown() override {
    if (window_) {
      window_->Port().ClosePort();
      window_.reset();
    }
    QApplication::processEvents();
  }

  static void SetPorts(const std::vector<std::string>& ports) {
#ifdef _WIN32
    const char* separator = ";";
#else
    const char* separator = ":";
#endif
    std::string text;
    for (const std::string& port : ports) text += (text.empty() ? "" : separator) + port;
    SetEnvironment("LUMOLOADER_PORTS", text);
  }

  std::string SettingsPath() const {
#ifdef _WIN32
    return home_ / "config\\Lumoloader\\Lumoloader.cfg";
#else
    return home_ / "config/Lumoloader/Lumoloader.cfg";
#endif
  }
  // Where the start-up check keeps the versions file and the dialogs start,
  // with the system's separators and a trailing one.
  std::string DataFolder() const {
#ifdef _WIN32
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir::toNativeSeparators(documents + "/Velmira/").toStdString();
#else
    return home_ / "Documents/Velmira/";
#endif
  }

  // Creates the window; `shown` also waits until the start-up check is over.
  app::MainWindow& MakeWindow(bool shown = true) {
    app::MainWindow::Parts parts = app::MainWindow::DefaultParts();
    auto dialogs = std::make_unique<ScriptedDialogs>();
    dialogs_ = dialogs.get();
    parts.dialogs = std::move(dialogs);
    parts.timing = timing_;
    if (describe_port_) parts.describe_port = describe_port_;
    window_ = std::make_unique<app::MainWindow>(std::move(parts));
    if (shown) {
      window_->show();
      EXPECT_TRUE(QTest::qWaitFor([this] { return window_->StartupDone(); }, 30000));
    }
    return *window_;
  }

  // After a command that starts a run: until the run has ended. It goes on
  // on a thread of its own, and its lines reach the window through the event
  // loop, which this keeps running.
  void AwaitRunEnd(int limit_ms = 120000) {
    EXPECT_TRUE(QTest::qWaitFor([this] { return !window_->RunInProgress(); }, limit_ms))
        << "the run did not end";
  }

  template <typename T = QWidget>
  T* Child(const char* name) {
    T* child = window_->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  QAbstractButton* Button(const char* name) { return Child<QAbstractButton>(name); }
  QString Text(const char* name) { return Child<QLabel>(name)->text(); }
  QAction* Action(const char* menu, const QString& text) {
    for (QAction* action : Child<QMenu>(menu)->actions()) {
      if (action->text() == text) return action;
    }
    ADD_FAILURE() << "no " << text.toStdString() << " in " << menu;
    return nullptr;
  }
  // The four commands a run disables, in the order Start, Set COM, Set speed, Close.
  std::vector<bool> CommandsEnabled() {
    return {Button("StartButton")->isEnabled(), Button("SetComButton")->isEnabled(),
            Button("SetSpeedButton")->isEnabled(), Button("CloseButton")->isEnabled()};
  }

  TempFolder home_;
  // What MakeWindow gives the window: the pauses cut short, the reply
  // time-outs as in the field, since a healthy run never waits one out and a
  // loaded machine may be slow to answer. Tests that expect silence shorten
  // their own.
  Timing timing_ = [] {
    Timing timing = Timing::Shortened(50);
    const Timing field;
    timing.frame_byte_timeout_ms = field.frame_byte_timeout_ms;
    timing.sentence_timeout_ms = field.sentence_timeout_ms;
    timing.reset_timeout_ms = field.reset_timeout_ms;
    timing.deadlock_timeout_ms = field.deadlock_timeout_ms;
    return timing;
  }();
  std::unique_ptr<app::MainWindow> window_;
  // When set, the window's descriptions of the ports instead of the system's.
  std::function<std::string(const std::string&)> describe_port_;
  ScriptedDialogs* dialogs_ = nullptr;
};

}  // namespace lumo::testing
