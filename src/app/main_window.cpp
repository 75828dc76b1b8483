#include "app/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QFocusEvent>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QWindow>
#include <exception>
#include <iostream>

#include "app/artwork.h"
#include "app/dialogs.h"
#include "app/log_file.h"
#include "app/panel_button.h"
#include "app/run_trace.h"
#include "app/window_look.h"
#include "files/firmware_file_reader.h"
#include "update/show_error.h"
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

// Splits a text into the lines the log shows: "a\r\nb" is two lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  lines.push_back(line);
  return lines;
}

// Menus open as windows of their own: they get the window's font and colours
// rather than the toolkit's defaults.
void StyleMenu(QMenu* menu) {
  menu->setFont(look::TextFont());
  menu->setPalette(look::Palette());
}

}  // namespace

TSmain::TSmain(Parts parts, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      port_(std::move(parts.port)),
      run_port_(port_.get()),
      settings_(std::move(parts.settings)),
      candidate_ports_(std::move(parts.candidate_ports)),
      dialogs_(std::move(parts.dialogs)),
      timing_(parts.timing) {
  setObjectName("Smain");
  if (!parts.trace_path.empty()) {
    trace_ = std::make_unique<RunTrace>(*port_, parts.trace_path, [this](const std::string& line) {
      std::cerr << "lumoloader: " << line << '\n' << std::flush;
      LogLine(line);
    });
    run_port_ = &trace_->Port();
  }
  BuildControls();
  FormCreate();
}

TSmain::~TSmain() {
  // The port outlives the window's widgets by a moment; it must not pump
  // events into a half-destroyed window.
  if (run_port_) run_port_->SetStatusHook({});
}

void TSmain::BuildControls() {
  setWindowTitle(QCoreApplication::applicationName());
  setFixedSize(look::kWindowSize);
  setFont(look::TextFont());
  setAutoFillBackground(true);
  QPalette background = palette();
  background.setColor(QPalette::Window, look::kBackground);
  background.setColor(QPalette::WindowText, look::kText);
  setPalette(background);

  new Artwork("Image1", DrawPictureStrip, this);
  findChild<Artwork*>("Image1")->setGeometry(look::kPictureStrip);
  auto* logo = new Artwork("Image2", DrawLogo, this);
  logo->setGeometry(look::kLogo);

  lbversion = MakeLabel("lbversion", "Ver.:", look::kVersion, this);
  lbversion->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  pncom = new PanelButton("pncom", "Set COM", PanelButton::Look::kPanel, this);
  pncom->setGeometry(look::kSetCom);
  pnbaud = new PanelButton("pnbaud", "Set speed", PanelButton::Look::kPanel, this);
  pnbaud->setGeometry(look::kSetSpeed);
  pnupdate = new PanelButton("pnupdate", "Start", PanelButton::Look::kPanel, this);
  pnupdate->setGeometry(look::kStart);

  Panel3 = new QFrame(this);
  Panel3->setObjectName("Panel3");
  Panel3->setGeometry(look::kLogPanel);
  Panel3->setFrameStyle(QFrame::Box | QFrame::Plain);
  Panel3->setLineWidth(1);
  QPalette frame = Panel3->palette();
  frame.setColor(QPalette::WindowText, look::kLogFrame);
  Panel3->setPalette(frame);

  Memo1 = new QPlainTextEdit(Panel3);
  Memo1->setObjectName("Memo1");
  Memo1->setGeometry(1, 1, look::kLogPanel.width() - 2, look::kLogPanel.height() - 2);
  Memo1->setReadOnly(true);
  Memo1->setFrameShape(QFrame::NoFrame);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setUndoRedoEnabled(false);
  Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
  Memo1->installEventFilter(this);
  QPalette memo = Memo1->palette();
  memo.setColor(QPalette::Base, look::kBackground);
  memo.setColor(QPalette::Text, look::kText);
  Memo1->setPalette(memo);

  lbprogress = MakeLabel("lbprogress", kNineSpaces, look::kProgress, this);
  lbperc = MakeLabel("lbperc", kNineSpaces, look::kPercentage, this);
  lbperc->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  lbabort = new PanelButton("lbabort", "Abort", PanelButton::Look::kLabel, this);
  lbabort->setGeometry(look::kAbort);
  lbabort->setToolTip(kAbortHint);
  lbabort->hide();
  lbclose = new PanelButton("lbclose", "Close", PanelButton::Look::kLabel, this);
  lbclose->setGeometry(look::kClose);
  lbclose->setToolTip(kCloseHint);

  lbmenu = new PanelButton("lbmenu", "Menu", PanelButton::Look::kLabel, this);
  lbmenu->setGeometry(look::kMenu);
  lbmenu->setToolTip(kMenuHint);

  // Why a command did nothing, in the window itself: a message box opened
  // from the event pump would hold the run in the middle of an exchange.
  lbnote = MakeLabel("lbnote", "", look::kNote, this);
  QPalette note = lbnote->palette();
  note.setColor(QPalette::WindowText, look::kErrorText);
  lbnote->setPalette(note);
  lbnote->hide();
  note_timer_ = new QTimer(this);
  note_timer_->setSingleShot(true);
  connect(note_timer_, &QTimer::timeout, lbnote, &QWidget::hide);

  lbcredits = MakeLabel("lbcredits", kCredits, look::kCredits, this);
  lbcredits->setFont(look::NarrowFont());
  QPalette credits = lbcredits->palette();
  credits.setColor(QPalette::WindowText, look::kCreditsText);
  lbcredits->setPalette(credits);

  // Popup menus: "Save log" on the log, "Force full firmware update" on Start.
  PopupMenu1 = new QMenu(Memo1);
  PopupMenu1->setObjectName("PopupMenu1");
  save_log_ = PopupMenu1->addAction("Save log");
  save_log_->setObjectName("MenuItem1");
  PopupMenu2 = new QMenu(pnupdate);
  PopupMenu2->setObjectName("PopupMenu2");
  full_update_ = PopupMenu2->addAction("Force full firmware update");
  full_update_->setObjectName("MenuItem2");
  pnupdate->setContextMenuPolicy(Qt::CustomContextMenu);
  // Both commands, for those who never right-click: the Menu label, Shift+F10
  // and the Menu key, wherever the focus is.
  PopupMenu3 = new QMenu(lbmenu);
  PopupMenu3->setObjectName("PopupMenu3");
  PopupMenu3->addAction(save_log_);
  PopupMenu3->addAction(full_update_);
  for (QMenu* menu : {PopupMenu1, PopupMenu2, PopupMenu3}) StyleMenu(menu);
  for (const QKeySequence& keys :
       {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { lbmenuClick(); });
  }

  connect(save_log_, &QAction::triggered, this, [this] { MenuItem1Click(); });
  connect(full_update_, &QAction::triggered, this, [this] { MenuItem2Click(); });
  connect(lbmenu, &QAbstractButton::clicked, this, [this] { lbmenuClick(); });
  connect(Memo1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(Memo1->viewport()->mapToGlobal(at)); });
  connect(pnupdate, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (pnupdate->isEnabled() && !Busy()) PopupMenu2->popup(pnupdate->mapToGlobal(at));
  });
  connect(pnupdate, &QAbstractButton::clicked, this, [this] { lbupdateClick(); });
  connect(pncom, &QAbstractButton::clicked, this, [this] { lbcomClick(); });
  connect(pnbaud, &QAbstractButton::clicked, this, [this] { lbbaudClick(); });
  connect(lbabort, &QAbstractButton::clicked, this, [this] { lbabortClick(); });
  connect(lbclose, &QAbstractButton::clicked, this, [this] { lbcloseClick(); });

  setTabOrder(pncom, pnbaud);
  setTabOrder(pnbaud, pnupdate);
  setTabOrder(pnupdate, Memo1);
  setTabOrder(Memo1, lbabort);
  setTabOrder(lbabort, lbmenu);
  setTabOrder(lbmenu, lbclose);

  OpenDialog1 =
      new FileDialogSettings("OpenDialog1", FileDialogSettings::Mode::kOpenExisting, this);
  OpenDialog1->title = "Open velmira firmware file";
  OpenDialog1->default_suffix = "hex";
  OpenDialog1->filter = "Velmira firmware file (*.hex)";
  SaveDialog1 = new FileDialogSettings("SaveDialog1", FileDialogSettings::Mode::kSave, this);
  SaveDialog1->title = "Save Lumoloader log";
  SaveDialog1->default_suffix = "txt";
  SaveDialog1->filter = "Text files (*.txt);;All files (*)";

  port_menu_ = new QMenu(pncom);
  port_menu_->setObjectName("PortMenu");
  speed_menu_ = new QMenu(pnbaud);
  speed_menu_->setObjectName("SpeedMenu");
  StyleMenu(port_menu_);
  StyleMenu(speed_menu_);

  // Centred on the screen it opens on.
  if (const QScreen* screen = this->screen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

void TSmain::FormCreate() {
  choices_ = std::make_unique<PortChoices>(*settings_, candidate_ports_);
  choices_->Load();
  if (const std::string problem = settings_->TakeReadProblem(); !problem.empty()) LogLine(problem);
  SyncPortMenu();
  SyncSpeedMenu();
  control_.SetPump([] { QCoreApplication::processEvents(); });
  control_.SetWaiter([this](int milliseconds) { KeepPainting(milliseconds); });
  run_port_->SetStatusHook([this](PortStatus reason, int) { SerOnStatus(reason); });
  run_ = std::make_unique<UpdateRun>(*run_port_, *this, control_, *choices_, timing_);
}

void TSmain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_before_) return;
  shown_before_ = true;
  FormShow();
}

void TSmain::FormShow() {
  // The firmware lists belong to the update run and exist from its creation.
  // The check runs from the event loop, so the window is on screen first.
  lbversion->setText(QString::fromStdString(VersionLabelText()));
  // Close stays available: it cancels the check and ends the program.
  startup_running_ = true;
  for (Command command : {Command::kStart, Command::kSetCom, Command::kSetSpeed}) {
    SetCommandEnabled(command, false);
  }
  SyncMenuCommands();
  SetProgressLine(kCheckingLine);
  QTimer::singleShot(0, this, [this] { RunVersionCheck(); });
}

void TSmain::RunVersionCheck() {
  VersionCheck check(*this, [this] { control_.PumpEvents(); });
  startup_check_ = &check;
  try {
    check.Run();
  } catch (const std::exception& error) {
    if (!close_after_startup_) dialogs_->ShowMessage(error.what());
  }
  startup_check_ = nullptr;
  SetProgressLine("");
  const QString folder = QString::fromStdString(check.DataFolder());
  if (!folder.isEmpty()) {
    OpenDialog1->initial_folder = folder;
    SaveDialog1->initial_folder = folder;
  }
  startup_running_ = false;
  startup_done_ = true;
  for (Command command : {Command::kClose, Command::kStart, Command::kSetCom, Command::kSetSpeed}) {
    SetCommandEnabled(command, true);
  }
  SyncMenuCommands();
  emit startupFinished();
  if (close_after_startup_) close();
}

void TSmain::closeEvent(QCloseEvent* event) {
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
  FormClose();
  event->accept();
}

void TSmain::FormClose() {
  if (run_port_->PortIsOpen()) run_port_->ClosePort();
}

void TSmain::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), look::kBackground);
  painter.setPen(look::kWindowBorder);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// The window has no title bar: dragging its background moves it.
void TSmain::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  event->accept();
  if (windowHandle() && windowHandle()->startSystemMove()) return;
  drag_offset_ = event->globalPosition().toPoint() - pos();
}

void TSmain::mouseMoveEvent(QMouseEvent* event) {
  if (drag_offset_ && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - *drag_offset_);
    event->accept();
    return;
  }
  QWidget::mouseMoveEvent(event);
}

void TSmain::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) drag_offset_.reset();
  QWidget::mouseReleaseEvent(event);
}

// --- Operator display ------------------------------------------------------

void TSmain::LogLine(const std::string& text, Severity severity) {
  for (const std::string& line : SplitLines(text)) {
    log_lines_.push_back(line);
    const QString shown = QString::fromStdString(line);
    Memo1->appendPlainText(shown);
    // Every line gets its colour, so an error's colour does not run on.
    QTextCursor cursor(Memo1->document()->lastBlock());
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setForeground(severity == Severity::kInfo ? look::kText : look::kErrorText);
    cursor.mergeCharFormat(format);
    emit lineLogged(shown);
  }
  Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

void TSmain::SetProgressLine(const std::string& text) {
  lbprogress->setToolTip("");
  lbprogress->setText(QString::fromStdString(text));
}

void TSmain::ShowProgress(const Progress& progress) {
  SetProgressLine(progress.text);
  lbperc->setText(QString::fromStdString(PercentageText(progress)));
}

void TSmain::ClearProgress() {
  SetProgressLine("");
  lbperc->setText("");
}

void TSmain::ClearLog() {
  log_lines_.clear();
  Memo1->clear();
}

void TSmain::SetCommandEnabled(Command command, bool enabled) {
  switch (command) {
    case Command::kStart:
      pnupdate->setEnabled(enabled);
      break;
    case Command::kSetCom:
      pncom->setEnabled(enabled);
      break;
    case Command::kSetSpeed:
      pnbaud->setEnabled(enabled);
      break;
    case Command::kClose:
      lbclose->setEnabled(enabled);
      break;
  }
}

void TSmain::SetAbortVisible(bool visible) { lbabort->setVisible(visible); }

std::optional<std::string> TSmain::AskFirmwareFile() {
  std::optional<std::string> chosen = dialogs_->AskFile(*OpenDialog1);
  if (chosen && trace_) trace_->FirmwareChosen(*chosen);
  return chosen;
}

FirmwareFile TSmain::ReadFirmwareFile(const std::string& path) {
  return lumo::ReadFirmwareFile(path);
}

// --- Commands ----------------------------------------------------------------

void TSmain::lbupdateClick() {
  if (Busy()) return;
  run_in_progress_ = true;
  // A save dialog opened from the event pump would hold the run in the middle
  // of an exchange with the instrument for as long as it stays open.
  SyncMenuCommands();
  lbnote->hide();
  if (trace_) trace_->RunStarts();
  try {
    run_->Run();
  } catch (const std::exception& error) {
    // The run reports its own failures; this only keeps an unforeseen one
    // from taking the program down.
    LogLine(error.what());
  }
  if (trace_) trace_->RunEnded();
  run_in_progress_ = false;
  SyncMenuCommands();
  SyncPortMenu();
}

void TSmain::SyncMenuCommands() {
  save_log_->setEnabled(!run_in_progress_);
  full_update_->setEnabled(!Busy());
}

void TSmain::lbmenuClick() {
  SyncMenuCommands();
  PopUpNextTo(PopupMenu3, lbmenu);
}

void TSmain::MenuItem2Click() {
  if (Busy() || !pnupdate->isEnabled()) return;
  if (!dialogs_->AskYesNo(kFullUpdateQuestion)) return;
  run_->SetFullUpdate(true);
  lbupdateClick();
}

void TSmain::lbabortClick() { control_.RequestAbort(); }

void TSmain::lbcloseClick() { close(); }

void TSmain::MenuItem1Click() {
  if (run_in_progress_) return;
  const std::optional<std::string> chosen = dialogs_->AskFile(*SaveDialog1);
  if (!chosen || chosen->empty()) return;
  const std::string path = WithDefaultExtension(*chosen, ".txt");
  SaveLogFailure failure;
  if (!SaveLogLines(log_lines_, path, &failure)) {
    dialogs_->ShowError(SaveLogFailureText(failure, path));
    return;
  }
  const QString where = QString::fromStdString("Log saved to " + path);
  lbprogress->setText(
      lbprogress->fontMetrics().elidedText(where, Qt::ElideMiddle, lbprogress->width()));
  lbprogress->setToolTip(where);
}

void TSmain::lbcomClick() {
  if (Busy()) return;
  // A cable plugged in since the last look is offered.
  choices_->RefreshPortMenu();
  SyncPortMenu();
  PopUpNextTo(port_menu_, pncom);
}

void TSmain::lbbaudClick() {
  if (Busy()) return;
  SyncSpeedMenu();
  PopUpNextTo(speed_menu_, pnbaud);
}

void TSmain::ChoosePort(std::size_t item) {
  if (Busy()) return;
  std::string error;
  if (!choices_->ChoosePort(item, &error)) LogLine(error);
  SyncPortMenu();
}

void TSmain::ChooseSpeed(std::size_t item) {
  if (Busy()) return;
  std::string error;
  if (!choices_->ChooseSpeed(item, &error)) LogLine(error);
  SyncSpeedMenu();
}

void TSmain::SerOnStatus(PortStatus reason) {
  if (reason == PortStatus::kWaiting) {
    KeepPainting(0);
  } else {
    control_.PumpEvents();
  }
}

void TSmain::KeepPainting(int milliseconds) {
  // Input events stay queued for the next pump, where the stage tests for
  // them; what the window system asks for (painting, exposure) runs now.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  if (milliseconds <= 0) return;
  QEventLoop wait;
  QTimer::singleShot(milliseconds, Qt::PreciseTimer, &wait, &QEventLoop::quit);
  wait.exec(QEventLoop::ExcludeUserInputEvents);
}

void TSmain::ShowNote(const QString& text) {
  lbnote->setText(text);
  lbnote->show();
  note_timer_->start(kNoteShownMs);
}

// The log's frame shows where the keyboard focus is.
bool TSmain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Memo1 && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    QPalette frame = Panel3->palette();
    frame.setColor(QPalette::WindowText,
                   event->type() == QEvent::FocusIn ? look::kFocusFrame : look::kLogFrame);
    Panel3->setPalette(frame);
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

void TSmain::SyncPortMenu() {
  Mirror(port_menu_, choices_->PortMenu(), [this](std::size_t i) { ChoosePort(i); });
}

void TSmain::SyncSpeedMenu() {
  Mirror(speed_menu_, choices_->SpeedMenu(), [this](std::size_t i) { ChooseSpeed(i); });
}

void TSmain::PopUpNextTo(QMenu* menu, QWidget* owner) {
  // At the mouse when the panel was clicked; below the panel when it was
  // pressed from the keyboard.
  const QPoint mouse = QCursor::pos();
  const bool at_mouse = owner->rect().contains(owner->mapFromGlobal(mouse));
  menu->popup(at_mouse ? mouse : owner->mapToGlobal(owner->rect().bottomLeft()));
}

}  // namespace lumo::app
