// The window without an instrument: its controls and look, the start-up
// check's place in it, the port and speed menus, saving the log, the
// full-update question, closing, the keyboard and dragging.
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QKeySequence>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTextBlock>
#include <algorithm>
#include <filesystem>

#include "app/elided_label.h"
#include "app/window_look.h"
#include "settings/settings_file.h"
#ifndef _WIN32
#include "support/pty.h"
#endif
#include "update/show_error.h"
#include "versioncheck/version_check.h"
#include "window_fixture.h"

namespace lumo::testing {
namespace {

using app::MainWindow;

TEST_F(WindowTest, ShowsItsControlsAsTheOperatorKnowsThem) {
  MainWindow& window = MakeWindow();

  EXPECT_EQ(window.size(), QSize(504, 312));
  EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(window.geometry().center(), window.screen()->availableGeometry().center());

  struct Control {
    const char* name;
    QString text;
  };
  for (const Control& control :
       {Control{"StartButton", "Start"}, Control{"SetComButton", "Set COM"},
        Control{"SetSpeedButton", "Set speed"}, Control{"AbortButton", "Abort"},
        Control{"CloseButton", "Close"}}) {
    EXPECT_EQ(Button(control.name)->text(), control.text) << control.name;
    EXPECT_EQ(Button(control.name)->focusPolicy(), Qt::StrongFocus) << control.name;
  }
  EXPECT_EQ(Button("AbortButton")->toolTip(), "Click here to abort current operation");
  EXPECT_EQ(Button("CloseButton")->toolTip(), "Click here to exit from Lumoloader");
  EXPECT_TRUE(Button("AbortButton")->isHidden());

  EXPECT_EQ(Child("ProgressLabel")->width(), 216);
  EXPECT_EQ(Child("PercentLabel")->width(), 32);
  EXPECT_EQ(Text("ProgressLabel").trimmed(), "");  // the check's line is gone
  EXPECT_EQ(Text("PercentLabel"), "         ");
  EXPECT_EQ(Text("VersionLabel").toStdString(), versioncheck::VersionLabelText());
  EXPECT_EQ(Child("PictureStrip")->geometry().size(), QSize(191, 310));

  auto* memo = Child<QPlainTextEdit>("LogView");
  EXPECT_EQ(memo->size(), QSize(296, 130));
  EXPECT_TRUE(memo->isReadOnly());
  EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(memo->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(Child("LogFrame"), memo->parentWidget());

  const QFontInfo font(memo->font());
  EXPECT_EQ(font.pixelSize(), 11);
  EXPECT_TRUE(font.family() == "Arial" || font.family() == "Liberation Sans")
      << font.family().toStdString();

  EXPECT_EQ(Action("CommandMenu", "Save log")->objectName(), "SaveLogAction");
  EXPECT_EQ(Action("StartMenu", "Force full firmware update")->objectName(), "FullUpdateAction");

  // The column right of the picture strip has the same margin on both sides.
  const int left =
      Child("LogFrame")->geometry().left() - Child("PictureStrip")->geometry().right() - 1;
  const int right = window.width() - 1 - Child("LogFrame")->geometry().right();
  EXPECT_EQ(left, right);
}

// The log's commands in one menu, however it is asked for: the Menu label,
// Shift+F10 and the Menu key wherever the focus is, a right click on the
// log. For the Menu key the system first sends the widget with the focus a
// context-menu request (X11 and Windows do; Windows for Shift+F10 too), then
// the key itself: a widget's own menu must not answer it.
TEST_F(WindowTest, OneMenuHoweverItIsAskedFor) {
  MakeWindow();
  auto* menu = Child<QMenu>("CommandMenu");
  auto* start_menu = Child<QMenu>("StartMenu");
  ASSERT_EQ(menu->actions().size(), 3);
  EXPECT_EQ(menu->actions()[0]->text(), "Save log");
  EXPECT_EQ(menu->actions()[1]->text(), "Force full firmware update");
  EXPECT_EQ(menu->actions()[2]->text(), "Check for a newer version at start-up");
  EXPECT_EQ(menu->font().pixelSize(), 11);  // the window's font, not the toolkit's

  QTest::mouseClick(Button("MenuButton"), Qt::LeftButton);
  EXPECT_TRUE(menu->isVisible());
  menu->hide();

  struct Key {
    const char* focus;
    QKeyCombination keys;
    bool system_request;  // the context-menu request comes first
  };
  for (const Key& key : {Key{"LogView", Qt::SHIFT | Qt::Key_F10, false},
                         Key{"LogView", Qt::SHIFT | Qt::Key_F10, true},
                         Key{"LogView", QKeyCombination(Qt::Key_Menu), false},
                         Key{"LogView", QKeyCombination(Qt::Key_Menu), true},
                         Key{"StartButton", QKeyCombination(Qt::Key_Menu), true},
                         Key{"StartButton", Qt::SHIFT | Qt::Key_F10, false},
                         Key{"SetComButton", Qt::SHIFT | Qt::Key_F10, false},
                         Key{"SetComButton", QKeyCombination(Qt::Key_Menu), true}}) {
    SCOPED_TRACE(std::string(key.focus) + " " + QKeySequence(key.keys).toString().toStdString() +
                 (key.system_request ? " with the request" : ""));
    QWidget* focus = Child(key.focus);
    window_->activateWindow();
    focus->setFocus();
    ASSERT_TRUE(focus->hasFocus());
    if (key.system_request) {
      QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(2, 2),
                                focus->mapToGlobal(QPoint(2, 2)), key.keys.keyboardModifiers());
      QApplication::sendEvent(focus, &request);
    }
    QTest::keyClick(focus, key.keys.key(), key.keys.keyboardModifiers());
    EXPECT_TRUE(menu->isVisible());
    EXPECT_FALSE(start_menu->isVisible());
    menu->hide();
    start_menu->hide();
  }

  // A right click on the log opens it where the mouse is; one on Start
  // still offers Start's own command. (The window system turns a right
  // click into this request.)
  auto right_click = [](QWidget* widget, QPoint at) {
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &request);
  };
  QWidget* log = Child<QPlainTextEdit>("LogView")->viewport();
  right_click(log, QPoint(20, 30));
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(menu->pos(), log->mapToGlobal(QPoint(20, 30)));
  menu->hide();
  right_click(Button("StartButton"), QPoint(5, 5));
  EXPECT_TRUE(start_menu->isVisible());
  EXPECT_FALSE(menu->isVisible());
  start_menu->hide();
}

// Errors and notices stand out in the log by their severity; the saved text
// stays plain.
TEST_F(WindowTest, ErrorLinesStandOut) {
  MainWindow& window = MakeWindow();
  window.ClearLog();
  const std::vector<std::pair<std::string, Severity>> lines = {
      {"Erasing...", Severity::kInfo},
      {"Error: Serial port time out error.", Severity::kError},
      {kErrorCableHint, Severity::kError},
      {" ", Severity::kInfo},
      {"Could not check for a newer Lumoloader version.", Severity::kNotice},
      {"Now you can close Lumoloader.", Severity::kInfo},
  };
  for (const auto& [line, severity] : lines) window.LogLine(line, severity);
  QTextBlock block = Child<QPlainTextEdit>("LogView")->document()->firstBlock();
  for (const auto& [line, severity] : lines) {
    SCOPED_TRACE(line);
    ASSERT_TRUE(block.isValid());
    EXPECT_EQ(block.text().toStdString(), line);
    const QColor colour = block.begin().fragment().charFormat().foreground().color();
    EXPECT_EQ(colour, severity == Severity::kInfo     ? app::look::kText
                      : severity == Severity::kNotice ? app::look::kNoticeText
                                                      : app::look::kErrorText);
    block = block.next();
  }
}

TEST_F(WindowTest, StartupCheckRunsWithTheCommandsDisabledAndPointsTheDialogsAtTheDataFolder) {
  MainWindow& window = MakeWindow(false);
  std::vector<std::vector<bool>> enabled_while_logging;
  QObject::connect(&window, &MainWindow::lineLogged,
                   [&] { enabled_while_logging.push_back(CommandsEnabled()); });
  window.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.StartupDone(); }, 30000));

  // The download fails (nothing listens), and there is no earlier copy.
  EXPECT_EQ(window.LogLines(),
            (std::vector<std::string>{std::string(92, ' '), versioncheck::kVersionUnknown}));
  ASSERT_EQ(enabled_while_logging.size(), 2u);
  for (const auto& enabled : enabled_while_logging) {
    EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, true}));  // Close cancels
  }
  EXPECT_EQ(CommandsEnabled(), std::vector<bool>(4, true));

  const QString data_folder = QString::fromStdString(DataFolder());
  EXPECT_EQ(Child<app::FileDialogSettings>("FirmwareDialog")->initial_folder, data_folder);
  EXPECT_EQ(Child<app::FileDialogSettings>("SaveLogDialog")->initial_folder, data_folder);
  EXPECT_TRUE(std::filesystem::is_directory(DataFolder()));
}

// A server that takes the connection and never answers: Close cancels the
// check (which would otherwise wait for its time-out and log a failure) and
// the window closes.
TEST_F(WindowTest, CloseDuringTheStartupCheckCancelsIt) {
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  SetEnvironment("LUMOLOADER_VERSIONS_URL",
                 "http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/velmira.inf");
  MainWindow& window = MakeWindow(false);
  // The check runs inside the event pump: the click comes from there too.
  QString progress_while_checking;
  bool start_enabled_while_checking = true;
  QObject::connect(&silent, &QTcpServer::newConnection, &window, [&] {
    progress_while_checking = Text("ProgressLabel");
    start_enabled_while_checking = Button("StartButton")->isEnabled();
    QTest::mouseClick(Button("CloseButton"), Qt::LeftButton);
  });
  window.show();

  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 60000));
  EXPECT_EQ(progress_while_checking, app::kCheckingLine);
  EXPECT_FALSE(start_enabled_while_checking);
  EXPECT_TRUE(window.StartupDone());
  EXPECT_TRUE(window.LogLines().empty());
  EXPECT_TRUE(dialogs_->messages.empty());
}

TEST_F(WindowTest, PortAndSpeedMenusMirrorTheChoicesAndSaveEachChoice) {
  SetPorts({"/dev/ttyLUMO1", "/dev/ttyLUMO2"});
  MainWindow& window = MakeWindow();

  auto captions_and_checks = [&](const char* menu) {
    std::vector<std::pair<std::string, bool>> items;
    for (QAction* action : Child<QMenu>(menu)->actions()) {
      items.emplace_back(action->text().toStdString(), action->isChecked());
    }
    return items;
  };
  using Items = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(captions_and_checks("PortMenu"),
            (Items{{"Autosearch", true}, {"/dev/ttyLUMO1", false}, {"/dev/ttyLUMO2", false}}));
  EXPECT_EQ(captions_and_checks("SpeedMenu"), (Items{{"9600", false},
                                                     {"19200", false},
                                                     {"38400", false},
                                                     {"57600", false},
                                                     {"115200", true}}));
  EXPECT_FALSE(std::filesystem::exists(SettingsPath()));  // nothing written while loading

  QTest::mouseClick(Button("SetComButton"), Qt::LeftButton);
  EXPECT_TRUE(Child<QMenu>("PortMenu")->isVisible());
  Action("PortMenu", "/dev/ttyLUMO2")->trigger();
  Child<QMenu>("PortMenu")->hide();
  Action("SpeedMenu", "9600")->trigger();

  EXPECT_EQ(captions_and_checks("PortMenu"),
            (Items{{"Autosearch", false}, {"/dev/ttyLUMO1", false}, {"/dev/ttyLUMO2", true}}));
  EXPECT_TRUE(Action("SpeedMenu", "9600")->isChecked());
  EXPECT_FALSE(Action("SpeedMenu", "115200")->isChecked());
  EXPECT_EQ(window.Choices().ComPort(), "/dev/ttyLUMO2");
  EXPECT_EQ(window.Choices().BaudRate(), "9600");
  IniSettingsFile stored(SettingsPath());
  EXPECT_EQ(stored.Read("Application", "ComPort"), "/dev/ttyLUMO2");
  EXPECT_EQ(stored.Read("Application", "BaudRate"), "9600");
}

// A port shows what the system knows of it beside its name (the system's
// own reading is tested with a sysfs tree); choosing it chooses the port.
TEST_F(WindowTest, PortMenuShowsEachPortsDescriptionBesideItsName) {
  SetPorts({"/dev/ttyLUMO1", "/dev/ttyUSB0"});
  describe_port_ = [](const std::string& port) -> std::string {
    return port == "/dev/ttyUSB0" ? "Silicon Labs CP2102 & Co (10c4:ea60)" : "";
  };
  MainWindow& window = MakeWindow();
  QStringList texts;
  for (QAction* action : Child<QMenu>("PortMenu")->actions()) texts << action->text();
  EXPECT_EQ(texts, (QStringList{"Autosearch", "/dev/ttyLUMO1",
                                "/dev/ttyUSB0  Silicon Labs CP2102 && Co (10c4:ea60)"}));
  Action("PortMenu", "/dev/ttyUSB0  Silicon Labs CP2102 && Co (10c4:ea60)")->trigger();
  EXPECT_EQ(window.Choices().ComPort(), "/dev/ttyUSB0");
  EXPECT_EQ(IniSettingsFile(SettingsPath()).Read("Application", "ComPort"), "/dev/ttyUSB0");
}

TEST_F(WindowTest, AChoiceTheSettingsFileCannotTakeIsKeptAndLoggedOnce) {
  // The configuration folder is a file, so the settings folder cannot be made.
  TempFolder::WriteFile(home_ / "config", "not a folder");
  MainWindow& window = MakeWindow();
  const std::size_t before = window.LogLines().size();

  Action("SpeedMenu", "57600")->trigger();

  EXPECT_EQ(window.Choices().BaudRate(), "57600");
  EXPECT_TRUE(Action("SpeedMenu", "57600")->isChecked());
  ASSERT_EQ(window.LogLines().size(), before + 1);
  EXPECT_FALSE(window.LogLines().back().empty());
}

TEST_F(WindowTest, ASettingsFileThatIsNotReadGivesTheDefaultsAndOneLine) {
  std::string large = "[Application]\nBaudRate=9600\n";
  large.resize(1024 * 1024 + 1, ';');
  struct Case {
    const char* name;
    bool folder;  // a folder in the file's place, else a file of `text`
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {"over 1 MiB", false, large, "is larger than 1 MiB, so it is not read"},
      {"a folder in its place", true, "", "cannot be read (it is a folder)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home_ / "config/Lumoloader");
    std::filesystem::create_directories(home_ / "config/Lumoloader");
    if (c.folder) {
      std::filesystem::create_directories(SettingsPath() + "/BaudRate=9600");
    } else {
      TempFolder::WriteFile(SettingsPath(), c.text);
    }
    MainWindow& window = MakeWindow();

    EXPECT_EQ(window.Choices().BaudRate(), "115200");
    const auto& log = window.LogLines();
    const std::string line =
        "The settings file " + SettingsPath() + " " + c.reason + ": the default settings are used.";
    EXPECT_EQ(std::count(log.begin(), log.end(), line), 1);
  }
}

// --- Save log -------------------------------------------------------------

struct SaveCase {
  const char* name;
  std::vector<std::string> logged;  // LogLine calls
  std::string saved;                // the file's bytes
};

class SaveLogTest : public WindowTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveLogTest, WritesEveryLineWithCrLf) {
  MainWindow& window = MakeWindow();
  window.ClearLog();
  for (const std::string& line : GetParam().logged) window.LogLine(line);
  const std::string path = home_ / "log.txt";
  TempFolder::WriteFile(path, "an older, longer log that is replaced\r\n");
  dialogs_->files = {path};

  Action("CommandMenu", "Save log")->trigger();

  EXPECT_EQ(dialogs_->file_titles, std::vector<std::string>{"Save Lumoloader log"});
  EXPECT_EQ(TempFolder::ReadFile(path), GetParam().saved);
  EXPECT_TRUE(dialogs_->messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Logs, SaveLogTest,
    ::testing::Values(SaveCase{"Empty", {}, ""},
                      SaveCase{"SpacerKept",
                               {"Erasing...", " ", "Device erasing finished."},
                               "Erasing...\r\n \r\nDevice erasing finished.\r\n"},
                      SaveCase{"EmbeddedLineBreakIsTwoLines",
                               {"Validating Velmira firmware HEX file: \r\nlumo.hex", " "},
                               "Validating Velmira firmware HEX file: \r\nlumo.hex\r\n \r\n"},
                      SaveCase{"EmptyLineAndUtf8",
                               {"",
                                "Gr\xC3\xBC\xC3\x9F"
                                "e"},
                               "\r\nGr\xC3\xBC\xC3\x9F"
                               "e\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, SaveLogAddsTxtOnlyWhenTheNameHasNoExtension) {
  MainWindow& window = MakeWindow();
  window.ClearLog();
  window.LogLine("one");
  dialogs_->files = {home_ / "plain", home_ / "named.log"};

  Action("CommandMenu", "Save log")->trigger();
  Action("CommandMenu", "Save log")->trigger();

  EXPECT_EQ(TempFolder::ReadFile(home_ / "plain.txt"), "one\r\n");
  // Where the log went: shortened in the middle to fit, whole as a tooltip.
  EXPECT_EQ(Child("ProgressLabel")->toolTip().toStdString(),
            "Log saved to " + (home_ / "named.log"));
  EXPECT_TRUE(Text("ProgressLabel").startsWith("Log saved to "));
  EXPECT_TRUE(Text("ProgressLabel").endsWith("named.log"));
  EXPECT_EQ(TempFolder::ReadFile(home_ / "named.log"), "one\r\n");
  EXPECT_FALSE(std::filesystem::exists(home_ / "plain"));
}

TEST_F(WindowTest, SaveLogCancelledWritesNothing) {
  MakeWindow();
  dialogs_->files = {std::nullopt};

  Action("CommandMenu", "Save log")->trigger();

  EXPECT_EQ(dialogs_->file_titles.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(DataFolder()));
  EXPECT_TRUE(dialogs_->messages.empty());
}

TEST_F(WindowTest, SaveLogFailureIsShownAndTheLogStays) {
  MainWindow& window = MakeWindow();
  const std::vector<std::string> log = window.LogLines();
  dialogs_->files = {home_ / "missing-folder/log.txt"};

  Action("CommandMenu", "Save log")->trigger();

  // An error box naming the file, then the system's reason.
  const std::string named =
      "The log could not be saved to \"" + (home_ / "missing-folder/log.txt") + "\".\n";
  ASSERT_EQ(dialogs_->errors.size(), 1u);
  EXPECT_EQ(dialogs_->errors[0].rfind(named, 0), 0u) << dialogs_->errors[0];
  EXPECT_GT(dialogs_->errors[0].size(), named.size());
  EXPECT_TRUE(dialogs_->messages.empty());
  EXPECT_EQ(window.LogLines(), log);
  EXPECT_FALSE(std::filesystem::exists(home_ / "missing-folder"));
}

// The progress line tells only what is current: a failed save replaces the
// last save's line, and a run starts with an empty line.
TEST_F(WindowTest, ProgressLineOfAnEarlierSaveDoesNotOutliveIt) {
  MainWindow& window = MakeWindow();
  auto* progress = Child<app::ElidedLabel>("ProgressLabel");
  dialogs_->files = {home_ / "log.txt", home_ / "missing-folder/log.txt"};

  Action("CommandMenu", "Save log")->trigger();
  EXPECT_EQ(progress->WholeText().toStdString(), "Log saved to " + (home_ / "log.txt"));
  Action("CommandMenu", "Save log")->trigger();
  EXPECT_EQ(dialogs_->errors.size(), 1u);
  EXPECT_EQ(progress->WholeText().toStdString(),
            "Log not saved to " + (home_ / "missing-folder/log.txt"));

  Action("CommandMenu", "Save log")->trigger();  // cancelled: the line stays
  EXPECT_TRUE(progress->WholeText().startsWith("Log not saved to "));

  // A run whose file cannot be read: its first line already has the
  // progress line to itself.
  dialogs_->files = {home_ / "absent.hex"};
  std::optional<QString> progress_at_first_line;
  QObject::connect(&window, &MainWindow::lineLogged, [&](const QString&) {
    if (!progress_at_first_line) progress_at_first_line = progress->WholeText();
  });
  QTest::mouseClick(Button("StartButton"), Qt::LeftButton);
  AwaitRunEnd();
  ASSERT_TRUE(progress_at_first_line);
  EXPECT_EQ(*progress_at_first_line, "");
}

// A text wider than the progress line (a long port or file path) is cut in
// the middle, shown whole as the tooltip, and cut anew when the line's width
// changes.
TEST_F(WindowTest, LongProgressTextIsCutInTheMiddle) {
  MainWindow& window = MakeWindow();
  auto* label = Child<app::ElidedLabel>("ProgressLabel");
  const std::string port = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  const QString whole = QString::fromStdString("Connection search: " + port);
  const auto fits = [label] {
    return label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
  };

  window.ShowProgress({ProgressStage::kSearch, "Connection search: " + port, 0, 0});
  EXPECT_NE(label->text(), whole);
  EXPECT_TRUE(label->text().startsWith("Connection")) << label->text().toStdString();
  EXPECT_TRUE(label->text().endsWith("-port0")) << label->text().toStdString();
  EXPECT_TRUE(label->text().contains(QChar(0x2026))) << label->text().toStdString();
  EXPECT_TRUE(fits());
  EXPECT_EQ(label->toolTip(), whole);

  window.ShowProgress({ProgressStage::kSearch, "Connection search: /dev/ttyS0", 0, 0});
  EXPECT_EQ(label->text(), "Connection search: /dev/ttyS0");
  EXPECT_EQ(label->toolTip(), "");

  window.ShowProgress({ProgressStage::kSearch, "Connection search: " + port, 0, 0});
  label->resize(label->fontMetrics().horizontalAdvance(whole) + 20, label->height());
  EXPECT_EQ(label->text(), whole);
  EXPECT_EQ(label->toolTip(), "");
  label->resize(120, label->height());
  EXPECT_TRUE(label->text().endsWith("-port0")) << label->text().toStdString();
  EXPECT_TRUE(fits());
  EXPECT_EQ(label->toolTip(), whole);
}

// --- Commands ---------------------------------------------------------------

TEST_F(WindowTest, NoToTheFullUpdateQuestionStartsNothing) {
  MainWindow& window = MakeWindow();
  const std::vector<std::string> log = window.LogLines();
  dialogs_->answers = {false};

  Action("StartMenu", "Force full firmware update")->trigger();
  AwaitRunEnd();

  EXPECT_EQ(
      dialogs_->questions,
      std::vector<std::string>{"Do you want proceed with full firmware and resources update?"});
  EXPECT_TRUE(dialogs_->file_titles.empty());
  EXPECT_EQ(window.LogLines(), log);
}

// The run itself is in window_run_test.cpp (ForcedRunRewritesResourcesOfTheSameVersion).
TEST_F(WindowTest, YesToTheFullUpdateQuestionAsksForTheFileAndCancellingKeepsTheLog) {
  MainWindow& window = MakeWindow();
  dialogs_->answers = {true};
  dialogs_->files = {std::nullopt};
  Child<QLabel>("ProgressLabel")->setText("Log saved to somewhere");

  Action("StartMenu", "Force full firmware update")->trigger();
  AwaitRunEnd();

  EXPECT_EQ(dialogs_->file_titles, std::vector<std::string>{"Open velmira firmware file"});
  // Cancelling keeps the lines shown before (here the version check's), and
  // empties the progress line as every run's end does.
  EXPECT_EQ(window.LogLines(), (std::vector<std::string>{std::string(92, ' '), versioncheck::kVersionUnknown,
                                                         "Update cancelled."}));
  EXPECT_EQ(Text("ProgressLabel"), "");
  EXPECT_EQ(CommandsEnabled(), std::vector<bool>(4, true));
}

TEST_F(WindowTest, DuringARunCommandsAndSaveLogAreDisabledAndClosingIsRefused) {
  MainWindow& window = MakeWindow();
  std::vector<bool> enabled_during_run;
  bool save_log_enabled_during_run = true;
  bool closed_during_run = true;
  dialogs_->on_ask = [&] {
    enabled_during_run = CommandsEnabled();
    save_log_enabled_during_run = Action("CommandMenu", "Save log")->isEnabled();
    // Alt+F4 or the window manager: refused while the run uses the port.
    closed_during_run = window.close();
    // Start, the full update and saving the log do nothing now.
    window.StartUpdate();
    window.StartFullUpdate();
    window.SaveLog();
  };

  QTest::mouseClick(Button("StartButton"), Qt::LeftButton);
  AwaitRunEnd();

  EXPECT_EQ(enabled_during_run, std::vector<bool>(4, false));
  EXPECT_FALSE(save_log_enabled_during_run);
  EXPECT_TRUE(Action("CommandMenu", "Save log")->isEnabled());
  EXPECT_FALSE(closed_during_run);
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(Child("NoteLabel")->isVisible());  // the window says why
  EXPECT_EQ(Text("NoteLabel"), app::kCloseRefusedNote);
  EXPECT_EQ(dialogs_->file_titles.size(), 1u);  // one run, no second one
  EXPECT_TRUE(dialogs_->questions.empty());
  EXPECT_EQ(window.LogLines().back(), "Update cancelled.");
  EXPECT_EQ(CommandsEnabled(), std::vector<bool>(4, true));

  EXPECT_TRUE(window.close());
  EXPECT_FALSE(window.isVisible());
}

// A pseudo-terminal is the port to hold open: not on Windows, where the
// window's ports are run under Wine by tests/app/window_wine_e2e_test.py.
#ifndef _WIN32
TEST_F(WindowTest, ClosingClosesAnOpenPort) {
  MainWindow& window = MakeWindow();
  Pty pty;  // a port to hold open
  ASSERT_TRUE(pty.Ok());
  window.Port().OpenPort(pty.SlavePath());
  ASSERT_TRUE(window.Port().PortIsOpen());

  QTest::mouseClick(Button("CloseButton"), Qt::LeftButton);

  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(window.Port().PortIsOpen());
}
#endif

TEST_F(WindowTest, PanelsWorkFromTheKeyboard) {
  MakeWindow();
  QWidget* start = Button("StartButton");
  start->setFocus();
  dialogs_->files = {std::nullopt, std::nullopt};

  QTest::keyClick(start, Qt::Key_Space);
  QTest::keyClick(start, Qt::Key_Return);

  EXPECT_EQ(dialogs_->file_titles.size(), 2u);

  // Tab walks from Set COM through Set speed to Start.
  Button("SetComButton")->setFocus();
  QTest::keyClick(Button("SetComButton"), Qt::Key_Tab);
  EXPECT_TRUE(Button("SetSpeedButton")->hasFocus());
  QTest::keyClick(Button("SetSpeedButton"), Qt::Key_Tab);
  EXPECT_TRUE(Button("StartButton")->hasFocus());
}

TEST_F(WindowTest, DraggingTheBackgroundMovesTheWindow) {
  MainWindow& window = MakeWindow();
  const QPoint start = window.pos();
  QWidget* picture = Child("PictureStrip");
  const QPointF grip(40, 40);
  const QPointF grip_global = picture->mapToGlobal(grip);
  const QPointF moved = grip_global + QPointF(30, 20);

  QMouseEvent press(QEvent::MouseButtonPress, grip, grip_global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(picture, &press);
  QMouseEvent move(QEvent::MouseMove, picture->mapFromGlobal(moved), moved, Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, picture->mapFromGlobal(moved), moved,
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &release);

  EXPECT_EQ(window.pos(), start + QPoint(30, 20));
}

}  // namespace
}  // namespace lumo::testing
