// The main window: the log, the progress row, the "Set COM", "Set speed" and
// "Start" panels, "Abort" and "Close", and the commands behind them. It owns,
// for the whole program, the serial port, the port and speed choices with
// their settings file and the wire trace. Each run is a session
// (session/run_session.h) on a thread of its own: the window asks for the
// firmware file, clears its log and disables its commands, makes the session
// and binds its display to it; the run's lines and progress come back through
// a queue onto the GUI thread (queued_display.h), and Abort sets the flag the
// run reads. The event loop is never held by the port: the window paints,
// resizes and answers the keyboard and accessibility queries during a run as
// when idle. It grows with its size grip (window_layout.h), keeps its own
// settings beside the choices (window_settings.h) and takes a dropped
// firmware file (file_drop.h).
#pragma once

#include <QPoint>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/queued_display.h"
#include "common/operator_display.h"
#include "serial/serial_port.h"
#include "session/run_session.h"
#include "session/run_trace.h"
#include "settings/port_choices.h"
#include "settings/settings_store.h"
#include "update/run_timing.h"

class QAction;
class QLabel;
class QFrame;
class QMenu;
class QPlainTextEdit;
class QTimer;

namespace lumo::versioncheck {
class VersionCheck;
}  // namespace lumo::versioncheck

namespace lumo::app {

class ElidedLabel;
class PanelButton;
class WindowLayout;

inline constexpr char kFullUpdateQuestion[] =
    "Do you want proceed with full firmware and resources update?";
inline constexpr char kAbortHint[] = "Click here to abort current operation";
inline constexpr char kCloseHint[] = "Click here to exit from Lumoloader";
inline constexpr char kCheckingLine[] = "Checking for a newer version...";
inline constexpr char kCloseRefusedNote[] =
    "Lumoloader cannot close while it updates the instrument.";
inline constexpr char kMenuHint[] = "Save log, force full firmware update (Shift+F10)";
inline constexpr char kStartupCheckAction[] = "Check for a newer version at start-up";
// The start-up check holds Start no longer than this, then ends as a failed
// download: a server that takes the connection and never answers must not
// keep the operator waiting.
inline constexpr int kStartupCheckLimitMs = 3000;

class MainWindow : public QWidget, public OperatorDisplay {
  Q_OBJECT

 public:
  // What the window is built from; DefaultParts() gives the real ones.
  struct Parts {
    std::unique_ptr<SerialPort> port;
    // The file the runs' exchanges go to (LUMOLOADER_TRACE); empty: none.
    std::string trace_path;
    std::unique_ptr<SettingsStore> settings;
    PortChoices::CandidateSource candidate_ports;  // the ports the search tries
    // What the system knows of a port, shown beside its name in the Port
    // menu (serial/system/port_description.h); empty: nothing.
    std::function<std::string(const std::string& port)> describe_port;
    std::unique_ptr<Dialogs> dialogs;
    Timing timing;
  };
  // The system's serial port, the trace LUMOLOADER_TRACE names, the settings file
  // at its usual place, the platform's candidate ports and the real dialogs.
  static Parts DefaultParts();

  explicit MainWindow(Parts parts, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Operator display, on the GUI thread: each line in its severity's colour
  // (look::LogLineColour).
  void LogLine(const std::string& text, Severity severity) override;
  using OperatorDisplay::LogLine;
  void ShowProgress(const Progress& progress) override;
  void ClearProgress() override;
  void ClearLog();

  // The commands.
  // "Start": asks for the firmware file and starts the update, which goes on
  // after the call returns (RunInProgress(), runEnded()); `full_update` for
  // the confirmed "Force full firmware update".
  void StartUpdate(bool full_update = false);
  // The same with `file` as the chosen file (a file dropped on the window).
  void StartUpdateWith(const std::string& file);
  // "Force full firmware update": asks first, then starts a full update.
  void StartFullUpdate();
  // Asks the run in progress to stop, as its waits see at once.
  void Abort();
  void SaveLog();
  void OpenPortMenu();
  void OpenSpeedMenu();
  void ChoosePort(std::size_t item);
  void ChooseSpeed(std::size_t item);
  // The menu of the log's commands: at `at` (a right click on the log), else
  // below its button (clicked, Shift+F10, the Menu key).
  void OpenCommandMenu(std::optional<QPoint> at = std::nullopt);

  // The log as lines, the way it is saved.
  const std::vector<std::string>& LogLines() const { return log_lines_; }
  bool RunInProgress() const { return run_in_progress_; }
  // True once the start-up version check has finished (or was skipped).
  bool StartupDone() const { return startup_done_; }
  // Turns the start-up check on or off for the next starts, and saves it.
  void SetStartupCheck(bool on);

  // The port the runs use (traced when the parts name a trace file); the
  // run's thread has it while a run is in progress.
  SerialPort& Port() { return *run_port_; }
  PortChoices& Choices() { return *choices_; }

 signals:
  void lineLogged(const QString& line);
  void startupFinished();
  // A run ended while the window was not the active one: it asked for the
  // operator's attention.
  void attentionRequested();
  // A run has ended and the window is ready for the next command.
  void runEnded();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // The four commands a run disables while it runs.
  enum class Command { kStart, kSetCom, kSetSpeed, kClose };
  void SetCommandEnabled(Command command, bool enabled);

  // The progress line alone (the start-up check's line).
  void SetProgressLine(const std::string& text);
  // The port and speed choices from the settings file, and their menus.
  void SetUpChoices();
  void BeginStartupCheck();
  void BuildControls();
  void RunVersionCheck();
  void SyncPortMenu();
  void SyncSpeedMenu();
  void PopUpNextTo(QMenu* menu, QWidget* owner);
  void ShowNote(const QString& text);
  void SyncMenuCommands();
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool Busy() const { return run_in_progress_ || startup_running_; }
  // The runs around the firmware file, chosen in the dialog or dropped.
  void RunUpdate(bool full_update, const std::optional<std::string>& dropped);
  // The session has ended (on the GUI thread, after its last line).
  void RunEnded(const SessionResult& result);
  // The commands back, after a run (`ran`) or a cancelled dialog.
  void EndRun(bool ran);
  // What window_settings.h keeps: read at start, the size applied, the
  // start-up check's menu item, the drop.
  void SetUpWindowSettings();
  // The folder the firmware dialog opens in: the last file's when it still
  // exists, else `fallback`.
  void PointFirmwareDialog(const QString& fallback);
  void RememberFolder(const std::string& file);
  // The summary of a completed update on the progress line.
  void ShowSummary(const std::string& summary);
  // The chosen port and speed under the log, while no run is active.
  void ShowChoices();
  // The saved port is not offered: the log says so and that the search is used.
  void TellAbsentPort();

  std::unique_ptr<SerialPort> port_;
  std::unique_ptr<RunTrace> trace_;
  SerialPort* run_port_ = nullptr;  // the trace around port_, or port_
  std::unique_ptr<SettingsStore> settings_;
  PortChoices::CandidateSource candidate_ports_;
  std::function<std::string(const std::string&)> describe_port_;
  std::unique_ptr<Dialogs> dialogs_;
  Timing timing_;
  std::unique_ptr<PortChoices> choices_;
  // The window's display as the run's thread tells it.
  QueuedDisplay queued_{this, *this};
  // The run in progress; gone once it has ended.
  std::unique_ptr<RunSession> session_;

  std::vector<std::string> log_lines_;
  bool run_in_progress_ = false;
  bool startup_running_ = false;
  bool startup_done_ = false;
  bool shown_before_ = false;
  bool close_after_startup_ = false;
  versioncheck::VersionCheck* startup_check_ = nullptr;
  std::optional<QPoint> drag_offset_;

  QPlainTextEdit* log_view_ = nullptr;
  QFrame* log_frame_ = nullptr;  // the log's border, which shows its focus
  PanelButton* start_button_ = nullptr;
  PanelButton* set_com_button_ = nullptr;
  PanelButton* set_speed_button_ = nullptr;
  PanelButton* abort_button_ = nullptr;
  PanelButton* close_button_ = nullptr;
  ElidedLabel* progress_label_ = nullptr;
  QLabel* percent_label_ = nullptr;
  QLabel* version_label_ = nullptr;
  QLabel* credits_label_ = nullptr;
  QLabel* note_label_ = nullptr;  // why a command did nothing
  QTimer* note_timer_ = nullptr;
  PanelButton* menu_button_ = nullptr;
  QAction* save_log_action_ = nullptr;
  QAction* full_update_action_ = nullptr;
  QMenu* start_menu_ = nullptr;    // right click on "Start": "Force full firmware update"
  QMenu* command_menu_ = nullptr;  // "Menu", Shift+F10, the Menu key, the log's right click
  QMenu* port_menu_ = nullptr;
  QMenu* speed_menu_ = nullptr;
  FileDialogSettings* firmware_dialog_ = nullptr;
  FileDialogSettings* save_log_dialog_ = nullptr;
  std::unique_ptr<WindowLayout> layout_;
  QLabel* choices_label_ = nullptr;
  QAction* startup_check_action_ = nullptr;
  bool startup_check_on_ = true;
  std::string last_folder_;
  QSize loaded_size_;  // as read from the settings: saved on closing when it changed
  // The last completed update's summary, while the progress line shows it.
  std::optional<std::string> summary_shown_;
};

}  // namespace lumo::app
