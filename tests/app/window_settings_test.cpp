// The window's own settings (the start-up check switch, its size, the last
// firmware folder) in the shared settings file, and what the window does
// with them: the size grip and the layout, the check held and switched off,
// the firmware dialog's folder, the chosen port and speed under the log, and
// a saved port that is not present.
#include "app/window_settings.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QSizeGrip>
#include <QTcpServer>
#include <QTcpSocket>
#include <filesystem>

#include "app/window_look.h"
#include "settings/settings_file.h"
#include "versioncheck/version_check.h"
#include "window_fixture.h"

namespace lumo::testing {
namespace {

using app::MainWindow;
using Lines = std::vector<std::string>;

constexpr app::WindowSize kMinimum{504, 312};

TEST(WindowSettings, BadValuesAreNamedAndGiveTheDefaults) {
  struct Case {
    const char* text;  // the [Application] lines
    bool check;
    app::WindowSize size;
    std::string folder;
    const char* problem;  // the start of the one line, or "" for none
  };
  const Case cases[] = {
      {"", true, kMinimum, "", ""},
      {"StartupCheck=0\nWindowSize=800x600\nLastFolder=/home/a b/fw\n",
       false,
       {800, 600},
       "/home/a b/fw",
       ""},
      {"StartupCheck=1\nWindowSize=504x312\n", true, kMinimum, "", ""},
      {"StartupCheck=off\n", true, kMinimum, "", "The saved setting StartupCheck=off is neither"},
      {"WindowSize=big\n", true, kMinimum, "", "The saved setting WindowSize=big is not a width"},
      {"WindowSize=800x\n", true, kMinimum, "", "The saved setting WindowSize=800x is not"},
      {"WindowSize=-800x600\n", true, kMinimum, "", "The saved setting WindowSize=-800x600 is not"},
      {"WindowSize=99999999x600\n", true, kMinimum, "", "The saved setting WindowSize=99999999"},
      {"WindowSize=400x900\n", true, kMinimum, "",
       "The saved setting WindowSize=400x900 is smaller"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempFolder folder;
    const std::string path =
        folder.Write("Lumoloader.cfg", std::string("[Application]\n") + c.text);
    IniSettingsFile file(path);
    std::vector<std::string> problems;
    const app::WindowSettings settings = app::ReadWindowSettings(file, kMinimum, &problems);
    EXPECT_EQ(settings.startup_check, c.check);
    EXPECT_EQ(settings.size, c.size);
    EXPECT_EQ(settings.last_folder, c.folder);
    if (*c.problem == '\0') {
      EXPECT_TRUE(problems.empty()) << problems.front();
    } else {
      ASSERT_EQ(problems.size(), 1u);
      EXPECT_EQ(problems[0].rfind(c.problem, 0), 0u) << problems[0];
    }
  }
}

// The new keys go into the same file as the port and speed, and every line
// they do not own keeps its bytes.
TEST(WindowSettings, SavingChangesOnlyTheirOwnLines) {
  TempFolder folder;
  const std::string before =
      "; written by hand\r\n[Application]\r\nComPort=COM3\r\nStartupCheck = 1  ; on\r\n\r\n"
      "[Other]\r\nWindowSize=1x1\r\n";
  const std::string path = folder.Write("Lumoloader.cfg", before);
  IniSettingsFile file(path);
  std::string error;

  ASSERT_TRUE(app::SaveStartupCheck(file, false, &error)) << error;
  ASSERT_TRUE(app::SaveWindowSize(file, {640, 480}, &error)) << error;
  ASSERT_TRUE(app::SaveLastFolder(file, "C:\\Flights\\fw", &error)) << error;

  EXPECT_EQ(
      TempFolder::ReadFile(path),
      "; written by hand\r\n[Application]\r\nComPort=COM3\r\nStartupCheck = 0\r\n"
      "WindowSize=640x480\r\nLastFolder=C:\\Flights\\fw\r\n\r\n[Other]\r\nWindowSize=1x1\r\n");
  std::vector<std::string> problems;
  const app::WindowSettings read = app::ReadWindowSettings(file, kMinimum, &problems);
  EXPECT_FALSE(read.startup_check);
  EXPECT_EQ(read.size, (app::WindowSize{640, 480}));
  EXPECT_EQ(read.last_folder, "C:\\Flights\\fw");
  EXPECT_TRUE(problems.empty());
}

class WindowSettingsTest : public WindowTest {
 protected:
  void Store(const std::string& lines) {
    std::filesystem::create_directories(home_ / "config/Lumoloader");
    TempFolder::WriteFile(SettingsPath(), "[Application]\n" + lines);
  }
  std::string Stored(const char* key) {
    return IniSettingsFile(SettingsPath()).Read("Application", key);
  }
  // The window closed and made again from the settings file.
  MainWindow& Reopen() {
    window_->close();
    window_.reset();
    return MakeWindow();
  }
  // Drags the size grip by `by`, as the mouse would.
  void DragGrip(QPoint by) {
    auto* grip = Child<QSizeGrip>("SizeGrip");
    const QPointF at(grip->width() / 2, grip->height() / 2);
    const QPointF from = grip->mapToGlobal(at);
    const QPointF to = from + QPointF(by);
    QMouseEvent press(QEvent::MouseButtonPress, at, from, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(grip, &press);
    QMouseEvent move(QEvent::MouseMove, grip->mapFromGlobal(to), to, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(grip, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, grip->mapFromGlobal(to), to, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(grip, &release);
  }
};

TEST_F(WindowSettingsTest, TheGripGrowsTheLogAndTheSizeIsKept) {
  MainWindow& window = MakeWindow();
  EXPECT_EQ(window.size(), QSize(504, 312));
  EXPECT_EQ(window.minimumSize(), QSize(504, 312));
  QWidget* log = Child("LogView");
  const QRect log_before = log->geometry();
  const QRect close_before = Child("CloseButton")->geometry();
  const QRect percent_before = Child("PercentLabel")->geometry();
  const QRect start_before = Child("StartButton")->geometry();

  DragGrip({150, 100});

  const QSize grown = window.size() - QSize(504, 312);
  ASSERT_GE(grown.width(), 140);
  ASSERT_GE(grown.height(), 90);
  EXPECT_EQ(log->size(), log_before.size() + grown);
  EXPECT_EQ(Child("CloseButton")->geometry(), close_before.translated(grown.width(), 0));
  EXPECT_EQ(Child("PercentLabel")->geometry(),
            percent_before.translated(grown.width(), grown.height()));
  EXPECT_EQ(Child("StartButton")->geometry(), start_before);
  const QRect grip = Child("SizeGrip")->geometry();
  EXPECT_TRUE(window.rect().contains(grip));
  EXPECT_LE(window.width() - grip.right(), 3);
  EXPECT_LE(window.height() - grip.bottom(), 3);

  // Not below the window's own size.
  DragGrip({-400, -400});
  EXPECT_EQ(window.size(), QSize(504, 312));
  EXPECT_EQ(log->geometry(), log_before);

  DragGrip({96, 88});
  const QSize kept = window.size();
  EXPECT_GT(kept.width(), 504);
  EXPECT_EQ(Stored("WindowSize"), "");  // saved when the window closes
  EXPECT_EQ(Reopen().size(), kept);
  EXPECT_EQ(Stored("WindowSize"),
            std::to_string(kept.width()) + "x" + std::to_string(kept.height()));
  EXPECT_EQ(Child("LogView")->size(), log_before.size() + kept - QSize(504, 312));
}

TEST_F(WindowSettingsTest, ABadValueIsLoggedAndItsDefaultUsed) {
  Store("WindowSize=wide\nStartupCheck=yes\n");
  MainWindow& window = MakeWindow();
  EXPECT_EQ(window.size(), QSize(504, 312));
  const Lines& log = window.LogLines();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0],
            "The saved setting StartupCheck=yes is neither 1 (on) nor 0 (off): the "
            "start-up check runs.");
  EXPECT_EQ(log[1],
            "The saved setting WindowSize=wide is not a width and height such as "
            "504x312: the window opens at 504x312.");
  // ... and the check ran.
  EXPECT_EQ(log.back(), versioncheck::kVersionUnknown);
}

// A server that takes the connection and never answers holds Start only
// for the check's limit, far below the request's own time-out (10 s).
TEST_F(WindowSettingsTest, AStalledServerHoldsStartOnlyBriefly) {
  QTcpServer stalled;
  ASSERT_TRUE(stalled.listen(QHostAddress::LocalHost));
  std::vector<QTcpSocket*> held;
  QObject::connect(&stalled, &QTcpServer::newConnection,
                   [&] { held.push_back(stalled.nextPendingConnection()); });
  ::setenv("LUMOLOADER_VERSIONS_URL",
           ("http://127.0.0.1:" + std::to_string(stalled.serverPort()) + "/velmira.inf").c_str(),
           1);
  MainWindow& window = MakeWindow(false);
  QElapsedTimer clock;
  clock.start();
  window.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.StartupDone(); }, 30000));

  EXPECT_LT(clock.elapsed(), 10000);
  EXPECT_FALSE(held.empty());  // the request did reach the server
  EXPECT_EQ(window.LogLines(), (Lines{std::string(92, ' '), versioncheck::kVersionUnknown}));
  EXPECT_TRUE(Button("StartButton")->isEnabled());
}

TEST_F(WindowSettingsTest, TheStartupCheckIsSwitchedOffFromTheMenu) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  int connections = 0;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    ++connections;
    server.nextPendingConnection()->close();
  });
  ::setenv("LUMOLOADER_VERSIONS_URL",
           ("http://127.0.0.1:" + std::to_string(server.serverPort()) + "/velmira.inf").c_str(), 1);
  MakeWindow();
  const int checked = connections;
  ASSERT_GT(checked, 0);
  QAction* action = Child<QAction>("StartupCheckAction");
  EXPECT_TRUE(action->isCheckable());
  EXPECT_TRUE(action->isChecked());

  action->trigger();

  EXPECT_FALSE(action->isChecked());
  EXPECT_EQ(Stored("StartupCheck"), "0");
  MainWindow& window = Reopen();
  QApplication::processEvents();
  EXPECT_EQ(connections, checked);  // no request
  EXPECT_TRUE(window.LogLines().empty());
  EXPECT_FALSE(Child<QAction>("StartupCheckAction")->isChecked());
  EXPECT_EQ(Text("ProgressLabel"), "");
  // The dialogs still open in the data folder.
  EXPECT_EQ(Child<app::FileDialogSettings>("FirmwareDialog")->initial_folder,
            QString::fromStdString(home_ / "Documents/Velmira/"));

  Child<QAction>("StartupCheckAction")->trigger();
  EXPECT_EQ(Stored("StartupCheck"), "1");
  Reopen();
  EXPECT_GT(connections, checked);
}

TEST_F(WindowSettingsTest, TheFirmwareDialogOpensInTheLastFilesFolder) {
  MakeWindow();
  const std::string folder = home_ / "flights";
  std::filesystem::create_directories(folder);
  // The file need not be good: choosing it is what counts.
  TempFolder::WriteFile(folder + "/old.hex", "not hex");
  dialogs_->files = {folder + "/old.hex", std::nullopt};

  QTest::mouseClick(Button("StartButton"), Qt::LeftButton);
  AwaitRunEnd();
  EXPECT_EQ(Stored("LastFolder"), folder);
  EXPECT_EQ(Child<app::FileDialogSettings>("FirmwareDialog")->initial_folder,
            QString::fromStdString(folder));

  Reopen();
  EXPECT_EQ(Child<app::FileDialogSettings>("FirmwareDialog")->initial_folder,
            QString::fromStdString(folder));
  EXPECT_EQ(Child<app::FileDialogSettings>("SaveLogDialog")->initial_folder,
            QString::fromStdString(home_ / "Documents/Velmira/"));

  // Gone since: the data folder again.
  std::filesystem::remove_all(folder);
  Reopen();
  EXPECT_EQ(Child<app::FileDialogSettings>("FirmwareDialog")->initial_folder,
            QString::fromStdString(home_ / "Documents/Velmira/"));
}

TEST_F(WindowSettingsTest, ThePortAndSpeedShowUnderTheLogWhileNoRunIsActive) {
  SetPorts({"/dev/ttyLUMO1"});
  MainWindow& window = MakeWindow();
  EXPECT_TRUE(Child("ChoicesLabel")->isVisible());
  EXPECT_EQ(Text("ChoicesLabel"), "Port: Autosearch, speed: 115200 bit/s");

  Action("PortMenu", "/dev/ttyLUMO1")->trigger();
  Action("SpeedMenu", "9600")->trigger();
  EXPECT_EQ(Text("ChoicesLabel"), "Port: /dev/ttyLUMO1, speed: 9600 bit/s");

  bool shown_during_run = true;
  dialogs_->on_ask = [&] { shown_during_run = Child("ChoicesLabel")->isVisible(); };
  QTest::mouseClick(Button("StartButton"), Qt::LeftButton);
  AwaitRunEnd();
  EXPECT_FALSE(shown_during_run);
  EXPECT_TRUE(Child("ChoicesLabel")->isVisible());
  EXPECT_FALSE(window.RunInProgress());
}

// The saved port is kept in the file and comes back with its cable; while
// it is missing the log says so and the search is used.
TEST_F(WindowSettingsTest, ASavedPortThatIsNotPresentIsToldAndKept) {
  const std::string saved = home_ / "ttyGONE";
  Store("ComPort=" + saved + "\n");
  SetPorts({"/dev/ttyLUMO1"});
  MainWindow& window = MakeWindow();

  const std::string told =
      "The port " + saved + " is not present: the search (Autosearch) is used instead.";
  EXPECT_EQ(window.LogLines().front(), told);
  EXPECT_EQ(window.Choices().ComPort(), "Autosearch");
  EXPECT_TRUE(Action("PortMenu", "Autosearch")->isChecked());
  EXPECT_NE(Child<QLabel>("ChoicesLabel")->toolTip().toStdString().find(saved + " not present"),
            std::string::npos);

  // A run says it again in its own log, which starts empty.
  dialogs_->files = {home_ / "missing.hex"};
  QTest::mouseClick(Button("StartButton"), Qt::LeftButton);
  AwaitRunEnd();
  EXPECT_EQ(window.LogLines().front(), told);
  EXPECT_EQ(Stored("ComPort"), saved);

  // Plugged in again: the next look at the ports makes it the choice.
  SetPorts({"/dev/ttyLUMO1", saved});
  window.OpenPortMenu();
  Child<QMenu>("PortMenu")->hide();
  EXPECT_EQ(window.Choices().ComPort(), saved);
  EXPECT_TRUE(Action("PortMenu", QString::fromStdString(saved))->isChecked());
  EXPECT_EQ(Stored("ComPort"), saved);
}

}  // namespace
}  // namespace lumo::testing
