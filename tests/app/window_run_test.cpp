// Whole update runs driven through the window against lumoloader-sim on a
// pseudo-terminal, with the waits cut short: what the log shows, which
// commands are available and when "Abort" is offered, aborting, the forced
// full update, and closing around a run.
#include <QDropEvent>
#include <QEvent>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>
#include <chrono>

#include "support/expected_log.h"
#include "support/pty.h"
#include "support/sim_process.h"
#include "update/show_error.h"
#include "window_fixture.h"

namespace lumo::testing {
namespace {

using app::MainWindow;
using Lines = std::vector<std::string>;

// Notes whether "Abort" is shown each time a line is logged, and the
// commands' state likewise.
struct LineWatch {
  Lines lines;
  std::vector<bool> abort_shown;
  std::vector<std::vector<bool>> commands;
};

class WindowRunTest : public WindowTest {
 protected:
  // Starts the sim and a window whose search tries a missing port first.
  MainWindow& StartWithSim(const std::vector<std::string>& sim_args = {}) {
    sim_ = std::make_unique<SimProcess>(sim_args);
    EXPECT_TRUE(sim_->Ok()) << sim_->Error();
    SetPorts({missing_port_, sim_->Path()});
    MainWindow& window = MakeWindow();
    QObject::connect(&window, &MainWindow::lineLogged, [this](const QString& line) {
      watch_.lines.push_back(line.toStdString());
      watch_.abort_shown.push_back(!Button("AbortButton")->isHidden());
      watch_.commands.push_back(CommandsEnabled());
    });
    dialogs_->files = {kSample};
    return window;
  }

  // Runs `action` once, when a line that starts with `line` is logged, from the event pump (that is
  // between two exchanges of the run, as a click would).
  void WhenLogged(const std::string& line, std::function<void()> action) {
    QObject::connect(window_.get(), &MainWindow::lineLogged, window_.get(),
                     [line, action = std::move(action), done = false](const QString& text) mutable {
                       if (done || text.toStdString().rfind(line, 0) != 0) return;
                       done = true;
                       QTimer::singleShot(0, action);
                     });
  }

  std::string missing_port_ = home_ / "no-such-port";
  std::unique_ptr<SimProcess> sim_;
  LineWatch watch_;
};

TEST_F(WindowRunTest, WholeRunFromSearchToClosingLines) {
  MainWindow& window = StartWithSim();
  const std::string port = sim_->Path();
  std::string progress_when_found;
  std::optional<std::string> progress_when_connecting;
  QObject::connect(&window, &MainWindow::lineLogged, [&](const QString& line) {
    if (line.startsWith("Device found")) progress_when_found = Text("ProgressLabel").toStdString();
    if (line.startsWith("Try to connect") && !progress_when_connecting) {
      progress_when_connecting = Text("ProgressLabel").toStdString();
    }
  });
  bool closed_during_run = true;
  WhenLogged("Programming...", [&] { closed_during_run = window.close(); });

  QTest::mouseClick(Button("StartButton"), Qt::LeftButton);
  AwaitRunEnd();

  // Line, and whether "Abort" is shown when it appears.
  const std::vector<std::pair<std::string, bool>> expected = {
      {"Validating Velmira firmware HEX file: ", false},
      {"sample.hex", false},
      {" ", false},
      {"Valid HEX file...", false},
      {"Decoding HEX file...", false},
      {"Device discovery...", true},
      {"Device found connected to " + port, true},
      {"Try to connect to port " + port, true},
      {"Connected to Velmira Lumo.", true},
      {" ", true},
      {"Erasing...", true},
      {"Device erasing finished.", true},
      {" ", true},
      {"Programming...", true},
      {"Device programming finished.", true},
      {" ", true},
      {"Verifying...", true},
      {"Device programming verified.", true},
      {" ", true},
      {"PLEASE WAIT. Do not disconnect the device.", true},
      {" ", true},
      {"Try to connect to port " + port, true},
      {"Resources version check... ", true},
      {" ", true},
      {"Model found: Lumo  Version: 3.2-15", true},
      {" ", true},
      {"Resources programming...", true},
      {"Device resources programming finished.", true},
      {" ", true},
      {"Update completed. Please disconnect your device.", true},
      {"Now you can close Lumoloader.", true},
  };
  std::vector<std::pair<std::string, bool>> seen;
  for (std::size_t i = 0; i < watch_.lines.size(); ++i) {
    seen.emplace_back(watch_.lines[i], watch_.abort_shown[i]);
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(window.LogLines(), watch_.lines);

  // Disabled from the first line of the run to the last, enabled after.
  for (const std::vector<bool>& enabled : watch_.commands) {
    EXPECT_EQ(enabled, std::vector<bool>(4, false));
  }
  EXPECT_EQ(CommandsEnabled(), std::vector<bool>(4, true));
  EXPECT_TRUE(Button("AbortButton")->isHidden());
  EXPECT_EQ(progress_when_found, "Connection search: " + port);
  EXPECT_EQ(progress_when_connecting, "");  // the search's line ends with the search
  // What was written and how long it took, whole at the window's own size.
  const QString summary = Text("ProgressLabel");
  EXPECT_TRUE(
      QRegularExpression("^40 program blocks and 48 resource records written in \\d+\\.\\d s\\.$")
          .match(summary)
          .hasMatch())
      << summary.toStdString();
  EXPECT_TRUE(Child("ProgressLabel")->toolTip().isEmpty());  // nothing cut
  EXPECT_EQ(Text("PercentLabel"), "");
  EXPECT_FALSE(window.Port().PortIsOpen());

  // The found port is used from now on, but neither saved nor marked.
  EXPECT_EQ(window.Choices().ComPort(), port);
  EXPECT_TRUE(Action("PortMenu", "Autosearch")->isChecked());

  // Closing was refused while the run used the port; now it closes.
  EXPECT_FALSE(closed_during_run);
  EXPECT_TRUE(window.close());
  EXPECT_FALSE(window.isVisible());
}

// LUMOLOADER_TRACE=FILE: the window's port writes every exchange to FILE.
TEST_F(WindowRunTest, TraceFileFromTheEnvironmentShowsTheRun) {
  const std::string trace = home_ / "wire.txt";
  SetEnvironment("LUMOLOADER_TRACE", trace);
  MainWindow& window = StartWithSim();
  UnsetEnvironment("LUMOLOADER_TRACE");
  QTest::mouseClick(Button("StartButton"), Qt::LeftButton);
  AwaitRunEnd();
  ASSERT_FALSE(watch_.lines.empty());
  EXPECT_EQ(watch_.lines.back(), "Now you can close Lumoloader.");
  window.close();
  window_.reset();

  const std::string text = TempFolder::ReadFile(trace);
  for (const std::string& what :
       {"| open " + sim_->Path() + "\n", std::string("| erase 03 count 170 address 000000\n"),
        std::string("| verify-OK\n"), std::string("| $PVLMRST*")}) {
    EXPECT_NE(text.find(what), std::string::npos) << what;
  }
}

// The window's share of the closing state line: a run that fails, or that
// the operator aborts with a click, at each point a run can stop at ends with
// that point's line, and the window is ready for the next Start.
struct StateCase {
  const char* name;
  std::vector<std::string> sim_args;
  bool invalid_file;
  std::string abort_at;  // Abort clicked once this line is logged; empty: none
  int click_after_ms;    // ... this long after it: the request has gone out
  StoppedAt stopped;
  std::string before;  // the line before the state line
};

class WindowStateTest : public WindowRunTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(WindowStateTest, RunEndsWithTheStateLine) {
  const StateCase& c = GetParam();
  // A silent instrument need not hold a failing run for long; an aborted
  // one keeps the field's reply times and restart wait, which only an Abort
  // cuts short: the click, which the window sees a moment after the run
  // logged its line, lands in the wait.
  if (c.abort_at.empty()) {
    timing_.sentence_timeout_ms = 300;
    timing_.reset_timeout_ms = 300;
  } else {
    timing_.restart_wait_ms = Timing{}.restart_wait_ms;
  }
  MainWindow& window = StartWithSim(c.sim_args);
  // The port itself, not the search: an instrument that runs its firmware
  // is not found by the search.
  QTest::mouseClick(Button("SetComButton"), Qt::LeftButton);
  ASSERT_NE(Action("PortMenu", QString::fromStdString(sim_->Path())), nullptr);
  Action("PortMenu", QString::fromStdString(sim_->Path()))->trigger();
  if (c.invalid_file) {
    dialogs_->files = {home_.Write("fw.hex", ":0400000001020304F3\r\n:00000001FF\r\n")};
  }
  if (!c.abort_at.empty()) {
    WhenLogged(c.abort_at, [this, delay = c.click_after_ms] {
      QTimer::singleShot(delay, [this] {
        ASSERT_TRUE(Button("AbortButton")->isVisible());
        QTest::mouseClick(Button("AbortButton"), Qt::LeftButton);
      });
    });
  }

  QTest::mouseClick(Button("StartButton"), Qt::LeftButton);
  AwaitRunEnd();

  const Lines& log = window.LogLines();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(Lines(log.end() - 2, log.end()), (Lines{c.before, ExpectedStateLine(c.stopped)}));
  EXPECT_EQ(CommandsEnabled(), std::vector<bool>(4, true));
  EXPECT_TRUE(Button("AbortButton")->isHidden());
  EXPECT_FALSE(window.Port().PortIsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    EveryPoint, WindowStateTest,
    ::testing::Values(StateCase{"InvalidFile",
                                {},
                                true,
                                "",
                                0,
                                StoppedAt::kBeforeConnection,
                                "Line 1: the checksum does not match (found F3, expected F2)."},
                      StateCase{"OtherDevice",
                                {"--identity", "1234"},
                                false,
                                "",
                                0,
                                StoppedAt::kConnected,
                                "Not connected..."},
                      StateCase{"AbortWhileConnectingToRunningFirmware",
                                {"--firmware"},
                                false,
                                "Try to connect to port ",
                                300,
                                StoppedAt::kConnected,
                                "Operation aborted..."},
                      StateCase{"VerifyError",
                                {"--mismatch-address", "1024"},
                                false,
                                "",
                                0,
                                StoppedAt::kProgramming,
                                "Verify error received..."},
                      StateCase{"FirmwareMute",
                                {"--fw-mute"},
                                false,
                                "",
                                0,
                                StoppedAt::kRestart,
                                "Unable to connect to device with Velmira protocol."},
                      StateCase{"AbortInTheRestartWait",
                                {},
                                false,
                                "PLEASE WAIT. Do not disconnect the device.",
                                0,
                                StoppedAt::kRestart,
                                "Operation aborted..."},
                      StateCase{"ResourceWriteUnanswered",
                                {"--fw-silent-from", "3"},
                                false,
                                "",
                                0,
                                StoppedAt::kResources,
                                "Failed to write device..."},
                      // The first record's reply never comes.
                      StateCase{"AbortInTheResourceStage",
                                {"--fw-silent-from", "2"},
                                false,
                                "Resources programming...",
                                300,
                                StoppedAt::kResources,
                                "Operation aborted..."},
                      StateCase{
                          "ResetUnanswered",
                          {"--fw-silent-from", "50"},
                          false,
                          "",
                          0,
                          StoppedAt::kReset,
                          "Unable to reset device please press up and down arrow to manual device "
                          "reset."}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return info.param.name; });

TEST_F(WindowRunTest, AbortClickedDuringProgrammingEndsTheRun) {
  // Paced as a serial line, so the programming lasts about a second.
  MainWindow& window = StartWithSim({"--baud", "115200"});
  WhenLogged("Programming...", [this] {
    ASSERT_TRUE(Button("AbortButton")->isVisible());
    QTest::mouseClick(Button("AbortButton"), Qt::LeftButton);
  });

  QTest::mouseClick(Button("StartButton"), Qt::LeftButton);
  AwaitRunEnd();

  ASSERT_GE(watch_.lines.size(), 2u);
  EXPECT_EQ(Lines(watch_.lines.end() - 2, watch_.lines.end()),
            (Lines{"Operation aborted...", ExpectedStateLine(StoppedAt::kProgramming)}));
  auto programming = std::find(watch_.lines.begin(), watch_.lines.end(), "Programming...");
  ASSERT_NE(programming, watch_.lines.end());
  EXPECT_EQ(std::find(programming, watch_.lines.end(), "Device programming finished."),
            watch_.lines.end());
  EXPECT_EQ(CommandsEnabled(), std::vector<bool>(4, true));
  EXPECT_TRUE(Button("AbortButton")->isHidden());
  EXPECT_FALSE(window.Port().PortIsOpen());
}

// "Abort" while the search waits on a port that stays silent, or talks and
// never answers, and is the only one listed: the wait ends long before its
// reply time (a minute here) and the log says the search was cancelled.
TEST_F(WindowRunTest, AbortClickedWhileTheSearchWaitsCancelsIt) {
  Pty silent;
  ASSERT_TRUE(silent.Ok());
  SimProcess talkative({"--chatter", "20"});
  ASSERT_TRUE(talkative.Ok()) << talkative.Error();
  timing_ = Timing{};
  timing_.frame_byte_timeout_ms = 60000;
  for (const std::string& port : {silent.SlavePath(), talkative.Path()}) {
    SCOPED_TRACE(port);
    SetPorts({port});
    MainWindow& window = MakeWindow();
    dialogs_->files = {kSample};
    // Clicked a second after the search began: its port was opened after a
    // quarter of a second, and its wait for a reply lasts a minute.
    WhenLogged("Device discovery...", [this] {
      QTimer::singleShot(1000, [this] {
        ASSERT_TRUE(Button("AbortButton")->isVisible());
        QTest::mouseClick(Button("AbortButton"), Qt::LeftButton);
      });
    });
    auto started = std::chrono::steady_clock::now();

    QTest::mouseClick(Button("StartButton"), Qt::LeftButton);
    AwaitRunEnd();

    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    const Lines& log = window.LogLines();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(Lines(log.end() - 4, log.end()),
              (Lines{"Device discovery...", "Device discovery cancelled.",
                     "Device not found. Please verify the connection cable.",
                     ExpectedStateLine(StoppedAt::kBeforeConnection)}));
    EXPECT_EQ(CommandsEnabled(), std::vector<bool>(4, true));
    EXPECT_TRUE(Button("AbortButton")->isHidden());
    EXPECT_FALSE(window.Port().PortIsOpen());
  }
}

// A port that appears after start (here through LUMOLOADER_PORTS, read
// again each time) is offered when the Port menu opens and is searched.
TEST_F(WindowRunTest, PortAddedAfterStartIsOfferedAndSearched) {
  sim_ = std::make_unique<SimProcess>();
  ASSERT_TRUE(sim_->Ok()) << sim_->Error();
  SetPorts({missing_port_});
  MainWindow& window = MakeWindow();
  const QString port = QString::fromStdString(sim_->Path());

  SetPorts({missing_port_, sim_->Path()});
  QTest::mouseClick(Button("SetComButton"), Qt::LeftButton);
  ASSERT_NE(Action("PortMenu", port), nullptr);
  Child<QMenu>("PortMenu")->close();

  dialogs_->files = {kSample};
  QTest::mouseClick(Button("StartButton"), Qt::LeftButton);
  AwaitRunEnd();
  EXPECT_NE(std::find(window.LogLines().begin(), window.LogLines().end(),
                      "Device found connected to " + sim_->Path()),
            window.LogLines().end());
  EXPECT_EQ(window.LogLines().back(), "Now you can close Lumoloader.");
}

TEST_F(WindowRunTest, ForcedRunRewritesResourcesOfTheSameVersion) {
  // The sample's resources are version 16; so is the instrument's.
  StartWithSim({"--fw-version", "3.2-16"});
  dialogs_->answers = {true};

  Action("StartMenu", "Force full firmware update")->trigger();
  AwaitRunEnd();

  ASSERT_FALSE(watch_.lines.empty());
  EXPECT_EQ(watch_.lines.front(), "Full firmware and resources update mode.");
  EXPECT_NE(std::find(watch_.lines.begin(), watch_.lines.end(), "Resources programming..."),
            watch_.lines.end());
  EXPECT_EQ(watch_.lines.back(), "Now you can close Lumoloader.");

  // The next Start is a normal run: same version, nothing rewritten.
  watch_ = {};
  dialogs_->files = {kSample};
  QTest::mouseClick(Button("StartButton"), Qt::LeftButton);
  AwaitRunEnd();
  ASSERT_FALSE(watch_.lines.empty());
  EXPECT_EQ(watch_.lines.front(), "Validating Velmira firmware HEX file: ");
  EXPECT_NE(std::find(watch_.lines.begin(), watch_.lines.end(), "Resources version OK. "),
            watch_.lines.end());
  EXPECT_EQ(watch_.lines.back(), "Now you can close Lumoloader.");
  // The summary counts what was written: no resource record this time.
  EXPECT_TRUE(
      Text("ProgressLabel").startsWith("40 program blocks and 0 resource records written in "));
}

// A firmware file dropped on the window while the operator works in another
// one: the whole update runs, and at its end the window asks for attention;
// a run that ends with the window active does not.
TEST_F(WindowRunTest, ADroppedFileRunsAndTheEndAsksForAttention) {
  MainWindow& window = StartWithSim();
  dialogs_->files.clear();
  QSignalSpy attention(&window, &MainWindow::attentionRequested);
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(kSample))});
  QDropEvent drop(QPointF(300, 150), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QDragEnterEvent enter(QPoint(300, 150), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &enter);
  QApplication::sendEvent(&window, &drop);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !watch_.lines.empty() && !window.RunInProgress(); }, 120000));

  EXPECT_TRUE(dialogs_->file_titles.empty());
  EXPECT_EQ(watch_.lines.back(), "Now you can close Lumoloader.");
  EXPECT_TRUE(Text("ProgressLabel").startsWith("40 program blocks and 48 resource"));
  EXPECT_EQ(attention.count(), 1);

  other.hide();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  dialogs_->files = {kSample};
  QTest::mouseClick(Button("StartButton"), Qt::LeftButton);
  AwaitRunEnd();
  EXPECT_EQ(window.LogLines().back(), "Now you can close Lumoloader.");
  EXPECT_EQ(attention.count(), 1);
}

}  // namespace
}  // namespace lumo::testing
