#include "app/command_menu_keys.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace lumo::app {

CommandMenuKeys::CommandMenuKeys(QWidget* window, QWidget* log,
                                 std::function<void(std::optional<QPoint>)> open)
    : QObject(window), window_(window), log_(log), open_(std::move(open)) {
  for (const QKeySequence& keys :
       {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
    auto* shortcut = new QShortcut(keys, window);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { open_(std::nullopt); });
  }
  // The request goes to whichever widget has the focus, and a widget with a
  // menu of its own would take it: the application's events are looked at
  // before any widget's.
  QApplication::instance()->installEventFilter(this);
}

bool CommandMenuKeys::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::ContextMenu || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  // A menu is a window of its own: a request inside it is not this window's.
  if (widget->window() != window_) return false;
  const auto* request = static_cast<QContextMenuEvent*>(event);
  if (request->reason() == QContextMenuEvent::Keyboard) {
    open_(std::nullopt);
    return true;
  }
  if (widget == log_ || log_->isAncestorOf(widget)) {
    open_(request->globalPos());
    return true;
  }
  return false;
}

}  // namespace lumo::app
