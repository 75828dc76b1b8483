// The main window TSmain: the log, the progress row, the "Set COM",
// "Set speed" and "Start" panels, "Abort" and "Close", and the commands
// behind them. It owns, for the whole program, the serial port, the port and
// speed choices with their settings file, and the update run; it is the
// run's Operator display and hosts the Abort flag and the Event pump.
#pragma once

#include <QPoint>
#include <QWidget>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "common/run_control.h"
#include "common/timing.h"
#include "serial/port_choices.h"
#include "serial/serial_port.h"
#include "serial/settings_store.h"
#include "update/update_run.h"

class QAction;
class QLabel;
class QFrame;
class QMenu;
class QPlainTextEdit;
class QTimer;

namespace lumo::app {

class PanelButton;
class RunTrace;
class VersionCheck;

inline constexpr char kFullUpdateQuestion[] =
    "Do you want proceed with full firmware and resources update?";
inline constexpr char kAbortHint[] = "Click here to abort current operation";
inline constexpr char kCloseHint[] = "Click here to exit from Lumoloader";
inline constexpr char kCheckingLine[] = "Checking for a newer version...";
inline constexpr char kCloseRefusedNote[] =
    "Lumoloader cannot close while it updates the instrument.";
inline constexpr char kMenuHint[] = "Save log, force full firmware update (Shift+F10)";

class TSmain : public QWidget, public RunWindow {
  Q_OBJECT

 public:
  // What the window is built from; DefaultParts() gives the real ones.
  struct Parts {
    std::unique_ptr<SerialPort> port;
    // The file the runs' exchanges go to (LUMOLOADER_TRACE); empty: none.
    std::string trace_path;
    std::unique_ptr<SettingsStore> settings;
    PortChoices::CandidateSource candidate_ports;  // the ports the search tries
    std::unique_ptr<Dialogs> dialogs;
    Timing timing;
  };
  // The Qt serial port, the trace LUMOLOADER_TRACE names, the settings file
  // at its usual place, the platform's candidate ports and the real dialogs.
  static Parts DefaultParts();

  explicit TSmain(Parts parts, QWidget* parent = nullptr);
  ~TSmain() override;

  // Operator display and the rest of what the update run needs.
  // Errors and notices stand out in the log's colour for errors.
  void LogLine(const std::string& text, Severity severity) override;
  using RunWindow::LogLine;
  void ShowProgress(const Progress& progress) override;
  void ClearProgress() override;
  void ClearLog() override;
  void SetCommandEnabled(Command command, bool enabled) override;
  void SetAbortVisible(bool visible) override;
  std::optional<std::string> AskFirmwareFile() override;
  FirmwareFile ReadFirmwareFile(const std::string& path) override;

  // The commands.
  void lbupdateClick();
  void MenuItem2Click();
  void lbabortClick();
  void lbcloseClick();
  void MenuItem1Click();
  void lbcomClick();
  void lbbaudClick();
  void ChoosePort(std::size_t item);
  void ChooseSpeed(std::size_t item);
  // The serial port's status hook: lets window events run; while the port
  // waits for input only painting runs.
  void SerOnStatus(PortStatus reason);
  // The menu of the log's commands, below its button (also Shift+F10 and
  // the Menu key).
  void lbmenuClick();

  // The log as lines, the way it is saved.
  const std::vector<std::string>& LogLines() const { return log_lines_; }
  bool RunInProgress() const { return run_in_progress_; }
  // True once the start-up version check has finished.
  bool StartupDone() const { return startup_done_; }

  // The port the runs use (traced when the parts name a trace file).
  SerialPort& Port() { return *run_port_; }
  PortChoices& Choices() { return *choices_; }
  UpdateRun& Run() { return *run_; }
  RunControl& Control() { return control_; }

 signals:
  void lineLogged(const QString& line);
  void startupFinished();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // The progress line alone (the start-up check's line).
  void SetProgressLine(const std::string& text);
  void FormCreate();
  void FormShow();
  void FormClose();
  void BuildControls();
  void RunVersionCheck();
  void SyncPortMenu();
  void SyncSpeedMenu();
  void PopUpNextTo(QMenu* menu, QWidget* owner);
  // Shows what was logged and keeps painting for `milliseconds`; the
  // operator's input waits for the next Event pump.
  void KeepPainting(int milliseconds);
  void ShowNote(const QString& text);
  void SyncMenuCommands();
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool Busy() const { return run_in_progress_ || startup_running_; }

  std::unique_ptr<SerialPort> port_;
  std::unique_ptr<RunTrace> trace_;
  SerialPort* run_port_ = nullptr;  // the trace around port_, or port_
  std::unique_ptr<SettingsStore> settings_;
  PortChoices::CandidateSource candidate_ports_;
  std::unique_ptr<Dialogs> dialogs_;
  Timing timing_;
  RunControl control_;
  std::unique_ptr<PortChoices> choices_;
  std::unique_ptr<UpdateRun> run_;

  std::vector<std::string> log_lines_;
  bool run_in_progress_ = false;
  bool startup_running_ = false;
  bool startup_done_ = false;
  bool shown_before_ = false;
  bool close_after_startup_ = false;
  VersionCheck* startup_check_ = nullptr;
  std::optional<QPoint> drag_offset_;

  QPlainTextEdit* Memo1 = nullptr;
  QFrame* Panel3 = nullptr;
  PanelButton* pnupdate = nullptr;
  PanelButton* pncom = nullptr;
  PanelButton* pnbaud = nullptr;
  PanelButton* lbabort = nullptr;
  PanelButton* lbclose = nullptr;
  QLabel* lbprogress = nullptr;
  QLabel* lbperc = nullptr;
  QLabel* lbversion = nullptr;
  QLabel* lbcredits = nullptr;
  QLabel* lbnote = nullptr;
  QTimer* note_timer_ = nullptr;
  PanelButton* lbmenu = nullptr;
  QAction* full_update_ = nullptr;
  QMenu* PopupMenu3 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* save_log_ = nullptr;
  QMenu* PopupMenu2 = nullptr;
  QMenu* port_menu_ = nullptr;
  QMenu* speed_menu_ = nullptr;
  FileDialogSettings* OpenDialog1 = nullptr;
  FileDialogSettings* SaveDialog1 = nullptr;
};

}  // namespace lumo::app
