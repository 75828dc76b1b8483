// The real window, built from the real parts (Qt serial port, settings file,
// candidate ports from LUMOLOADER_PORTS, the start-up check) with scripted
// dialogs and short pauses, on Qt's offscreen platform. HOME, XDG_CONFIG_HOME
// and the versions address point into a temporary folder, so nothing of the
// user's is read or written and the start-up check fails at once.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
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

// One QApplication for the whole test program, deleted after the last test
// so the toolkit releases what it holds.
inline QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "app_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* application = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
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
    std::filesystem::create_directories(home_ / "Documents");
    ::setenv("HOME", home_.Path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    ::unsetenv("XDG_DOCUMENTS_DIR");
    // Nothing listens on port 1: the download fails at once.
    ::setenv("LUMOLOADER_VERSIONS_URL", "http://127.0.0.1:1/velmira.inf", 1);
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
    std::string text;
    for (const std::string& port : ports) text += (text.empty() ? "" : ":") + port;
    ::setenv("LUMOLOADER_PORTS", text.c_str(), 1);
  }

  std::string SettingsPath() const { return home_ / "config/Lumoloader/Lumoloader.cfg"; }

  // Creates the window; `shown` also waits until the start-up check is over.
  app::MainWindow& MakeWindow(bool shown = true) {
    app::MainWindow::Parts parts = app::MainWindow::DefaultParts();
    auto dialogs = std::make_unique<ScriptedDialogs>();
    dialogs_ = dialogs.get();
    parts.dialogs = std::move(dialogs);
    parts.timing = timing_;
    window_ = std::make_unique<app::MainWindow>(std::move(parts));
    if (shown) {
      window_->show();
      EXPECT_TRUE(QTest::qWaitFor([this] { return window_->StartupDone(); }, 30000));
    }
    return *window_;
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
  ScriptedDialogs* dialogs_ = nullptr;
};

}  // namespace lumo::testing
