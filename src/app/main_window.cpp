#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSizeGrip>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QWindow>
#include <exception>
#include <iostream>

#include "app/artwork.h"
#include "app/command_menu_keys.h"
#include "app/dialogs.h"
#include "app/elided_label.h"
#include "app/file_drop.h"
#include "app/log_file.h"
#include "app/panel_button.h"
#include "app/window_layout.h"
#include "app/window_look.h"
#include "app/window_settings.h"
#include "files/firmware_file_reader.h"
#include "files/log_file.h"
#include "serial/system/port_description.h"
#include "versioncheck/version_check.h"

namespace lumo::app {

namespace {

constexpr char kNineSpaces[] = "         ";
constexpr int kNoteShownMs = 6000;
constexpr char kCredits[] = "Lumoloader \u00B7 free software by the Lumoloader developers";

QLabel* MakeLabel(const QString& name, const QString& text, const QRect& geometry,
                  QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setGeometry(geometry);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// Menus open as windows of their own: they get the window's font and colours
// rather than the toolkit's defaults.
void StyleMenu(QMenu* menu) {
  menu->setFont(look::TextFont());
  menu->setPalette(look::Palette());
}

}  // namespace

MainWindow::MainWindow(Parts parts, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      port_(std::move(parts.port)),
      run_port_(port_.get()),
      settings_(std::move(parts.settings)),
      candidate_ports_(std::move(parts.candidate_ports)),
      describe_port_(std::move(parts.describe_port)),
      dialogs_(std::move(parts.dialogs)),
      timing_(parts.timing) {
  setObjectName("MainWindow");
  if (!parts.trace_path.empty()) {
    trace_ = std::make_unique<RunTrace>(*port_, parts.trace_path);
    run_port_ = &trace_->Port();
  }
  BuildControls();
  SetUpChoices();
  SetUpWindowSettings();
}

MainWindow::~MainWindow() {
  // A run still in progress (the program ends while it runs) stops at its
  // next look at Abort and goes through its clean-up before the port and the
  // widgets go; what it still queued for the window is dropped with it.
  if (session_) {
    session_->Control().RequestAbort();
    session_.reset();
  }
}

void MainWindow::BuildControls() {
  setWindowTitle(QCoreApplication::applicationName());
  setMinimumSize(look::kWindowSize);
  resize(look::kWindowSize);
  setFont(look::TextFont());
  setAutoFillBackground(true);
  QPalette background = palette();
  background.setColor(QPalette::Window, look::kBackground);
  background.setColor(QPalette::WindowText, look::kText);
  setPalette(background);

  auto* picture_strip = new Artwork("PictureStrip", DrawPictureStrip, this);
  picture_strip->setGeometry(look::kPictureStrip);
  auto* logo = new Artwork("Logo", DrawLogo, this);
  logo->setGeometry(look::kLogo);

  version_label_ = MakeLabel("VersionLabel", "Ver.:", look::kVersion, this);
  version_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  set_com_button_ = new PanelButton("SetComButton", "Set COM", PanelButton::Look::kPanel, this);
  set_com_button_->setGeometry(look::kSetCom);
  set_speed_button_ =
      new PanelButton("SetSpeedButton", "Set speed", PanelButton::Look::kPanel, this);
  set_speed_button_->setGeometry(look::kSetSpeed);
  start_button_ = new PanelButton("StartButton", "Start", PanelButton::Look::kPanel, this);
  start_button_->setGeometry(look::kStart);

  log_frame_ = new QFrame(this);
  log_frame_->setObjectName("LogFrame");
  log_frame_->setGeometry(look::kLogPanel);
  log_frame_->setFrameStyle(QFrame::Box | QFrame::Plain);
  log_frame_->setLineWidth(1);
  QPalette frame = log_frame_->palette();
  frame.setColor(QPalette::WindowText, look::kLogFrame);
  log_frame_->setPalette(frame);

  log_view_ = new QPlainTextEdit(log_frame_);
  log_view_->setObjectName("LogView");
  log_view_->setGeometry(1, 1, look::kLogPanel.width() - 2, look::kLogPanel.height() - 2);
  log_view_->setReadOnly(true);
  log_view_->setFrameShape(QFrame::NoFrame);
  log_view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  log_view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  log_view_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  log_view_->setUndoRedoEnabled(false);
  log_view_->installEventFilter(this);
  QPalette log_colours = log_view_->palette();
  log_colours.setColor(QPalette::Base, look::kBackground);
  log_colours.setColor(QPalette::Text, look::kText);
  log_view_->setPalette(log_colours);

  progress_label_ = new ElidedLabel("ProgressLabel", this);
  progress_label_->setGeometry(look::kProgress);
  progress_label_->SetWholeText(kNineSpaces);
  percent_label_ = MakeLabel("PercentLabel", kNineSpaces, look::kPercentage, this);
  percent_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  abort_button_ = new PanelButton("AbortButton", "Abort", PanelButton::Look::kLabel, this);
  abort_button_->setGeometry(look::kAbort);
  abort_button_->setToolTip(kAbortHint);
  abort_button_->hide();
  close_button_ = new PanelButton("CloseButton", "Close", PanelButton::Look::kLabel, this);
  close_button_->setGeometry(look::kClose);
  close_button_->setToolTip(kCloseHint);

  menu_button_ = new PanelButton("MenuButton", "Menu", PanelButton::Look::kLabel, this);
  menu_button_->setGeometry(look::kMenu);
  menu_button_->setToolTip(kMenuHint);

  // Why a command did nothing, in the window itself: a note that goes by
  // itself, not a message box the operator must close during a run.
  note_label_ = MakeLabel("NoteLabel", "", look::kNote, this);
  QPalette note = note_label_->palette();
  note.setColor(QPalette::WindowText, look::kErrorText);
  note_label_->setPalette(note);
  note_label_->hide();
  note_timer_ = new QTimer(this);
  note_timer_->setSingleShot(true);
  connect(note_timer_, &QTimer::timeout, note_label_, &QWidget::hide);

  credits_label_ = MakeLabel("CreditsLabel", kCredits, look::kCredits, this);
  credits_label_->setFont(look::NarrowFont());
  QPalette credits = credits_label_->palette();
  credits.setColor(QPalette::WindowText, look::kCreditsText);
  credits_label_->setPalette(credits);

  // "Force full firmware update" on a right click on Start.
  start_menu_ = new QMenu(start_button_);
  start_menu_->setObjectName("StartMenu");
  full_update_action_ = start_menu_->addAction("Force full firmware update");
  full_update_action_->setObjectName("FullUpdateAction");
  start_button_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Both commands in one menu: the Menu label, Shift+F10 and the Menu key
  // wherever the focus is, and a right click on the log.
  command_menu_ = new QMenu(menu_button_);
  command_menu_->setObjectName("CommandMenu");
  save_log_action_ = command_menu_->addAction("Save log");
  save_log_action_->setObjectName("SaveLogAction");
  command_menu_->addAction(full_update_action_);
  for (QMenu* menu : {start_menu_, command_menu_}) StyleMenu(menu);
  new CommandMenuKeys(this, log_view_, [this](std::optional<QPoint> at) { OpenCommandMenu(at); });

  connect(save_log_action_, &QAction::triggered, this, [this] { SaveLog(); });
  connect(full_update_action_, &QAction::triggered, this, [this] { StartFullUpdate(); });
  connect(menu_button_, &QAbstractButton::clicked, this, [this] { OpenCommandMenu(); });
  connect(start_button_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (start_button_->isEnabled() && !Busy()) start_menu_->popup(start_button_->mapToGlobal(at));
  });
  connect(start_button_, &QAbstractButton::clicked, this, [this] { StartUpdate(); });
  connect(set_com_button_, &QAbstractButton::clicked, this, [this] { OpenPortMenu(); });
  connect(set_speed_button_, &QAbstractButton::clicked, this, [this] { OpenSpeedMenu(); });
  connect(abort_button_, &QAbstractButton::clicked, this, [this] { Abort(); });
  connect(close_button_, &QAbstractButton::clicked, this, [this] { close(); });

  setTabOrder(set_com_button_, set_speed_button_);
  setTabOrder(set_speed_button_, start_button_);
  setTabOrder(start_button_, log_view_);
  setTabOrder(log_view_, abort_button_);
  setTabOrder(abort_button_, menu_button_);
  setTabOrder(menu_button_, close_button_);

  firmware_dialog_ =
      new FileDialogSettings("FirmwareDialog", FileDialogSettings::Mode::kOpenExisting, this);
  firmware_dialog_->title = "Open velmira firmware file";
  firmware_dialog_->default_suffix = "hex";
  firmware_dialog_->filter = "Velmira firmware file (*.hex)";
  save_log_dialog_ = new FileDialogSettings("SaveLogDialog", FileDialogSettings::Mode::kSave, this);
  save_log_dialog_->title = "Save Lumoloader log";
  save_log_dialog_->default_suffix = "txt";
  save_log_dialog_->filter = "Text files (*.txt);;All files (*)";

  port_menu_ = new QMenu(set_com_button_);
  port_menu_->setObjectName("PortMenu");
  speed_menu_ = new QMenu(set_speed_button_);
  speed_menu_->setObjectName("SpeedMenu");
  StyleMenu(port_menu_);
  StyleMenu(speed_menu_);

  // Centred on the screen it opens on.
  if (const QScreen* screen = this->screen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

void MainWindow::SetUpChoices() {
  choices_ = std::make_unique<PortChoices>(*settings_, candidate_ports_);
  choices_->Load();
  if (const std::string problem = settings_->TakeReadProblem(); !problem.empty()) {
    LogLine(problem, Severity::kNotice);
  }
  SyncPortMenu();
  SyncSpeedMenu();
}

void MainWindow::SetUpWindowSettings() {
  std::vector<std::string> problems;
  const WindowSettings settings = ReadWindowSettings(
      *settings_, {look::kWindowSize.width(), look::kWindowSize.height()}, &problems);
  for (const std::string& problem : problems) LogLine(problem, Severity::kNotice);
  TellAbsentPort();

  // The chosen port and speed share the note's row: notes come during runs.
  choices_label_ = MakeLabel("ChoicesLabel", "", look::kNote, this);
  connect(note_timer_, &QTimer::timeout, this, [this] { ShowChoices(); });

  using Follow = WindowLayout::Follow;
  layout_ = std::make_unique<WindowLayout>();
  const struct {
    const char* name;
    Follow follow;
  } parts[] = {
      {"PictureStrip", Follow::kTaller},    {"MenuButton", Follow::kRight},
      {"CloseButton", Follow::kRight},      {"LogFrame", Follow::kGrow},
      {"LogView", Follow::kGrow},           {"ProgressLabel", Follow::kDownWider},
      {"PercentLabel", Follow::kDownRight}, {"AbortButton", Follow::kDownRight},
      {"NoteLabel", Follow::kDownWider},    {"ChoicesLabel", Follow::kDownWider},
      {"CreditsLabel", Follow::kDownWider},
  };
  for (const auto& part : parts) {
    if (auto* widget = findChild<QWidget*>(part.name)) {
      layout_->Add(widget, widget->geometry(), part.follow);
    }
  }
  // The window draws its own frame: the grip is its one way to be resized.
  auto* grip = new QSizeGrip(this);
  grip->setObjectName("SizeGrip");
  const QSize grip_size = grip->sizeHint();
  layout_->Add(grip,
               QRect(QPoint(look::kWindowSize.width() - grip_size.width() - 1,
                            look::kWindowSize.height() - grip_size.height() - 1),
                     grip_size),
               Follow::kDownRight);

  loaded_size_ = QSize(settings.size.width, settings.size.height);
  if (const QScreen* screen = this->screen()) {
    // A size saved on a larger screen is cut to this one.
    loaded_size_ =
        loaded_size_.boundedTo(screen->availableGeometry().size()).expandedTo(look::kWindowSize);
    resize(loaded_size_);
    move(screen->availableGeometry().center() - rect().center());
  } else {
    resize(loaded_size_);
  }
  layout_->Apply(size());

  last_folder_ = settings.last_folder;
  startup_check_on_ = settings.startup_check;
  startup_check_action_ = new QAction(kStartupCheckAction, this);
  startup_check_action_->setObjectName("StartupCheckAction");
  startup_check_action_->setCheckable(true);
  startup_check_action_->setChecked(startup_check_on_);
  command_menu_->addAction(startup_check_action_);
  connect(startup_check_action_, &QAction::triggered, this,
          [this](bool checked) { SetStartupCheck(checked); });

  new FileDrop(
      this, {.idle = [this] { return !Busy(); },
             .on_file = [this](const std::string& file) { StartUpdateWith(file); },
             .on_refused = [this](const std::string& line) { LogLine(line, Severity::kNotice); }});
  ShowChoices();
}

void MainWindow::SetStartupCheck(bool on) {
  startup_check_on_ = on;
  startup_check_action_->setChecked(on);
  std::string error;
  if (!SaveStartupCheck(*settings_, on, &error)) LogLine(error, Severity::kError);
}

void MainWindow::TellAbsentPort() {
  const std::string& absent = choices_->AbsentPort();
  if (absent.empty()) return;
  LogLine(AbsentPortLine(absent), Severity::kNotice);
}

void MainWindow::ShowChoices() {
  if (!choices_label_) return;
  std::string port = choices_->ComPort();
  if (!choices_->AbsentPort().empty()) port += " (" + choices_->AbsentPort() + " not present)";
  const QString text =
      QString::fromStdString("Port: " + port + ", speed: " + choices_->BaudRate() + " bit/s");
  choices_label_->setToolTip(text);
  choices_label_->setText(
      choices_label_->fontMetrics().elidedText(text, Qt::ElideMiddle, choices_label_->width()));
  // A note (why a command did nothing) has the row while it shows.
  choices_label_->setVisible(!run_in_progress_ && note_label_->isHidden());
}

void MainWindow::PointFirmwareDialog(const QString& fallback) {
  const QString last = QString::fromStdString(last_folder_);
  firmware_dialog_->initial_folder = !last.isEmpty() && QFileInfo(last).isDir() ? last : fallback;
}

void MainWindow::RememberFolder(const std::string& file) {
  const QString folder =
      QDir::toNativeSeparators(QFileInfo(QString::fromStdString(file)).absolutePath());
  firmware_dialog_->initial_folder = folder;
  if (folder.toStdString() == last_folder_) return;
  last_folder_ = folder.toStdString();
  std::string error;
  if (!SaveLastFolder(*settings_, last_folder_, &error)) LogLine(error, Severity::kError);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (layout_) layout_->Apply(size());
  // The summary keeps the whole row at the new width.
  if (summary_shown_) ShowSummary(*summary_shown_);
  ShowChoices();
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_before_) return;
  shown_before_ = true;
  BeginStartupCheck();
}

void MainWindow::BeginStartupCheck() {
  // The firmware lists belong to the update run and exist from its creation.
  // The check runs from the event loop, so the window is on screen first.
  version_label_->setText(QString::fromStdString(versioncheck::VersionLabelText()));
  // Close stays available: it cancels the check and ends the program.
  startup_running_ = true;
  for (Command command : {Command::kStart, Command::kSetCom, Command::kSetSpeed}) {
    SetCommandEnabled(command, false);
  }
  SyncMenuCommands();
  if (startup_check_on_) SetProgressLine(kCheckingLine);
  QTimer::singleShot(0, this, [this] { RunVersionCheck(); });
}

void MainWindow::RunVersionCheck() {
  versioncheck::VersionCheck check(*this, [] { QCoreApplication::processEvents(); });
  check.SetTimeLimitMs(kStartupCheckLimitMs);
  startup_check_ = &check;
  try {
    // Switched off (Menu), only the dialogs' folder is made: no request.
    if (startup_check_on_) {
      check.Run();
    } else {
      check.PrepareDataFolder();
    }
  } catch (const std::exception& error) {
    if (!close_after_startup_) dialogs_->ShowMessage(error.what());
  }
  startup_check_ = nullptr;
  SetProgressLine("");
  const QString folder = QString::fromStdString(check.DataFolder());
  if (!folder.isEmpty()) save_log_dialog_->initial_folder = folder;
  PointFirmwareDialog(folder);
  startup_running_ = false;
  startup_done_ = true;
  for (Command command : {Command::kClose, Command::kStart, Command::kSetCom, Command::kSetSpeed}) {
    SetCommandEnabled(command, true);
  }
  SyncMenuCommands();
  emit startupFinished();
  if (close_after_startup_) close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A run uses the port and the lists until its clean-up: the window stays
  // until the run has ended (Abort ends it quickly).
  if (run_in_progress_) {
    ShowNote(kCloseRefusedNote);
    event->ignore();
    return;
  }
  // The check runs inside this call's caller: it is cancelled, and the
  // window closes as soon as it has returned.
  if (startup_running_) {
    close_after_startup_ = true;
    if (startup_check_ != nullptr) startup_check_->Cancel();
    event->ignore();
    return;
  }
  if (run_port_->PortIsOpen()) run_port_->ClosePort();
  if (size() != loaded_size_) {
    std::string error;
    if (!SaveWindowSize(*settings_, {width(), height()}, &error)) {
      std::cerr << "lumoloader: " << error << '\n';
    }
    loaded_size_ = size();
  }
  event->accept();
}

void MainWindow::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), look::kBackground);
  painter.setPen(look::kWindowBorder);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// The window has no title bar: dragging its background moves it.
void MainWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  event->accept();
  if (windowHandle() && windowHandle()->startSystemMove()) return;
  drag_offset_ = event->globalPosition().toPoint() - pos();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
  if (drag_offset_ && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - *drag_offset_);
    event->accept();
    return;
  }
  QWidget::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) drag_offset_.reset();
  QWidget::mouseReleaseEvent(event);
}

// --- Operator display ------------------------------------------------------

void MainWindow::LogLine(const std::string& text, Severity severity) {
  // "a\r\nb" is two rows of the pane, and of the saved log.
  for (const std::string& line : LogRows(text)) {
    log_lines_.push_back(line);
    const QString shown = QString::fromStdString(line);
    log_view_->appendPlainText(shown);
    // Every line gets its colour, so an error's colour does not run on.
    QTextCursor cursor(log_view_->document()->lastBlock());
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setForeground(look::LogLineColour(severity));
    cursor.mergeCharFormat(format);
    emit lineLogged(shown);
  }
  log_view_->verticalScrollBar()->setValue(log_view_->verticalScrollBar()->maximum());
}

void MainWindow::SetProgressLine(const std::string& text) {
  summary_shown_.reset();
  // Back to its own width, should the summary have taken the row.
  progress_label_->setGeometry(
      WindowLayout::Place(look::kProgress, WindowLayout::Follow::kDownWider, size()));
  progress_label_->SetWholeText(QString::fromStdString(text));
}

void MainWindow::ShowProgress(const Progress& progress) {
  SetProgressLine(progress.text);
  percent_label_->setText(QString::fromStdString(PercentageText(progress)));
}

void MainWindow::ClearProgress() {
  SetProgressLine("");
  percent_label_->setText("");
}

void MainWindow::ClearLog() {
  log_lines_.clear();
  log_view_->clear();
}

void MainWindow::SetCommandEnabled(Command command, bool enabled) {
  switch (command) {
    case Command::kStart:
      start_button_->setEnabled(enabled);
      break;
    case Command::kSetCom:
      set_com_button_->setEnabled(enabled);
      break;
    case Command::kSetSpeed:
      set_speed_button_->setEnabled(enabled);
      break;
    case Command::kClose:
      close_button_->setEnabled(enabled);
      break;
  }
}

// --- Commands ----------------------------------------------------------------

void MainWindow::StartUpdate(bool full_update) { RunUpdate(full_update, std::nullopt); }

void MainWindow::StartUpdateWith(const std::string& file) { RunUpdate(false, file); }

void MainWindow::RunUpdate(bool full_update, const std::optional<std::string>& dropped) {
  if (Busy()) return;
  run_in_progress_ = true;
  choices_label_->hide();
  // The log is the run's until it ends: no save meanwhile.
  SyncMenuCommands();
  note_label_->hide();
  for (Command command : {Command::kStart, Command::kSetCom, Command::kSetSpeed, Command::kClose}) {
    SetCommandEnabled(command, false);
  }
  try {
    // The file first, on this thread: an operator who cancels keeps the
    // lines already shown (the version check's, the last run's). A dropped
    // file is the choice.
    const std::optional<std::string> file =
        dropped ? dropped : dialogs_->AskFile(*firmware_dialog_);
    if (!file) {
      LogLine("Update cancelled.");
      ClearProgress();
      EndRun(false);
      return;
    }
    ClearLog();
    ClearProgress();  // a line from before the run ("Log saved to ...") is over
    RememberFolder(*file);
    // A saved port that was absent may be back; if not, the log says the
    // search is used.
    if (!choices_->AbsentPort().empty()) {
      choices_->RefreshPortMenu();
      SyncPortMenu();
      TellAbsentPort();
    }
    session_ = std::make_unique<RunSession>(RunSession::Parts{
        .port = port_.get(),
        .firmware = ReadFirmwareFile,
        .timing = timing_,
        .trace = trace_.get(),
        .to_stderr = [](const std::string& line) {
          std::cerr << "lumoloader: " + line + "\n" << std::flush;
        }});
    session_->Show(queued_);
    // Abort is offered from the search to the clean-up, in order with the
    // lines around it.
    session_->Control().SetAbortOfferHook([this](bool offered) {
      OnThreadOf(this, [this, offered] { abort_button_->setVisible(offered); });
    });
    // An instrument switched on normally is waited for until the pilot sets
    // it into programming mode; Abort ends the wait.
    session_->Start(*choices_,
                    {.file = *file, .full_update = full_update, .wait_for_programming_mode = true},
                    [this](const SessionResult& result) {
                      OnThreadOf(this, [this, result] { RunEnded(result); });
                    });
  } catch (const std::exception& error) {
    // The run reports its own failures; this only keeps an unforeseen one
    // from taking the program down.
    LogLine(error.what(), Severity::kError);
    session_.reset();
    EndRun(false);
  }
}

void MainWindow::RunEnded(const SessionResult& result) {
  // The session's thread has told its last: it is over, or all but.
  session_.reset();
  // The port the search finds is used from now on, for as long as the
  // program runs, but neither saved nor marked in the Port menu.
  if (result.run.found_port) choices_->SetFoundPort(*result.run.found_port);
  if (result.summary) ShowSummary(*result.summary);
  EndRun(true);
}

void MainWindow::EndRun(bool ran) {
  for (Command command : {Command::kClose, Command::kStart, Command::kSetCom, Command::kSetSpeed}) {
    SetCommandEnabled(command, true);
  }
  run_in_progress_ = false;
  SyncMenuCommands();
  SyncPortMenu();
  ShowChoices();
  if (!ran) return;
  // The operator may have turned to another window during a long run.
  if (!isActiveWindow()) {
    QApplication::alert(this);
    emit attentionRequested();
  }
  emit runEnded();
}

void MainWindow::ShowSummary(const std::string& summary) {
  // The percentage and Abort are empty when no run is active: the summary
  // may use the whole row.
  const int room =
      width() - look::kWindowSize.width() + look::kAbort.right() - progress_label_->x() + 1;
  progress_label_->resize(room, progress_label_->height());
  progress_label_->SetWholeText(QString::fromStdString(summary));
  summary_shown_ = summary;
}

void MainWindow::SyncMenuCommands() {
  save_log_action_->setEnabled(!run_in_progress_);
  full_update_action_->setEnabled(!Busy());
}

void MainWindow::OpenCommandMenu(std::optional<QPoint> at) {
  // A key may reach the window both as itself and as the system's
  // context-menu request: the menu opens once.
  if (command_menu_->isVisible()) return;
  SyncMenuCommands();
  if (at) {
    command_menu_->popup(*at);
  } else {
    PopUpNextTo(command_menu_, menu_button_);
  }
}

void MainWindow::StartFullUpdate() {
  if (Busy() || !start_button_->isEnabled()) return;
  if (!dialogs_->AskYesNo(kFullUpdateQuestion)) return;
  StartUpdate(true);
}

void MainWindow::Abort() {
  if (session_) session_->Control().RequestAbort();
}

void MainWindow::SaveLog() {
  if (run_in_progress_) return;
  const std::optional<std::string> chosen = dialogs_->AskFile(*save_log_dialog_);
  if (!chosen || chosen->empty()) return;
  const std::string path = WithDefaultExtension(*chosen, ".txt");
  SaveLogFailure failure;
  if (!SaveLogLines(log_lines_, path, &failure)) {
    // An earlier save's line would tell the opposite.
    SetProgressLine("Log not saved to " + path);
    dialogs_->ShowError(SaveLogFailureText(failure, path));
    return;
  }
  SetProgressLine("Log saved to " + path);
}

void MainWindow::OpenPortMenu() {
  if (Busy()) return;
  // A cable plugged in since the last look is offered.
  choices_->RefreshPortMenu();
  SyncPortMenu();
  PopUpNextTo(port_menu_, set_com_button_);
}

void MainWindow::OpenSpeedMenu() {
  if (Busy()) return;
  SyncSpeedMenu();
  PopUpNextTo(speed_menu_, set_speed_button_);
}

void MainWindow::ChoosePort(std::size_t item) {
  if (Busy()) return;
  std::string error;
  if (!choices_->ChoosePort(item, &error)) LogLine(error, Severity::kNotice);
  SyncPortMenu();
  ShowChoices();
}

void MainWindow::ChooseSpeed(std::size_t item) {
  if (Busy()) return;
  std::string error;
  if (!choices_->ChooseSpeed(item, &error)) LogLine(error, Severity::kNotice);
  SyncSpeedMenu();
  ShowChoices();
}

void MainWindow::ShowNote(const QString& text) {
  note_label_->setText(text);
  note_label_->show();
  note_timer_->start(kNoteShownMs);
}

// The log's frame shows where the keyboard focus is.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == log_view_ &&
      (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    QPalette frame = log_frame_->palette();
    frame.setColor(QPalette::WindowText,
                   event->type() == QEvent::FocusIn ? look::kFocusFrame : look::kLogFrame);
    log_frame_->setPalette(frame);
  }
  return QWidget::eventFilter(watched, event);
}

// --- Port and speed menus ---------------------------------------------------

namespace {

// Makes `menu` show `entries`: rebuilt when the captions differ, otherwise
// only the check marks change (a menu may be closing from one of its items).
template <typename Choose>
void Mirror(QMenu* menu, const std::vector<MenuEntry>& entries, Choose choose) {
  QList<QAction*> actions = menu->actions();
  bool same = actions.size() == static_cast<qsizetype>(entries.size());
  for (qsizetype i = 0; same && i < actions.size(); ++i) {
    same = actions[i]->text() == QString::fromStdString(entries[i].caption);
  }
  if (!same) {
    menu->clear();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      QAction* action = menu->addAction(QString::fromStdString(entries[i].caption));
      action->setCheckable(true);
      QObject::connect(action, &QAction::triggered, menu, [choose, i] { choose(i); });
    }
    actions = menu->actions();
  }
  for (std::size_t i = 0; i < entries.size(); ++i) actions[i]->setChecked(entries[i].checked);
}

}  // namespace

void MainWindow::SyncPortMenu() {
  // Each port as the operator knows it: its name, then what the system
  // tells of it (the USB adapter's maker, product, serial number, IDs).
  std::vector<MenuEntry> entries = choices_->PortMenu();
  for (std::size_t i = 1; describe_port_ && i < entries.size(); ++i) {
    QString description = QString::fromStdString(describe_port_(entries[i].caption));
    description.replace('&', "&&");  // shown as is, not as a shortcut mark
    entries[i].caption = PortWithDescription(entries[i].caption, description.toStdString());
  }
  Mirror(port_menu_, entries, [this](std::size_t i) { ChoosePort(i); });
}

void MainWindow::SyncSpeedMenu() {
  Mirror(speed_menu_, choices_->SpeedMenu(), [this](std::size_t i) { ChooseSpeed(i); });
}

void MainWindow::PopUpNextTo(QMenu* menu, QWidget* owner) {
  // At the mouse when the panel was clicked; below the panel when it was
  // pressed from the keyboard.
  const QPoint mouse = QCursor::pos();
  const bool at_mouse = owner->rect().contains(owner->mapFromGlobal(mouse));
  menu->popup(at_mouse ? mouse : owner->mapToGlobal(owner->rect().bottomLeft()));
}

}  // namespace lumo::app
