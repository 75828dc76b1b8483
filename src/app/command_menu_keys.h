// One menu however the operator asks for it: Shift+F10 and the Menu key
// anywhere in the window, the context-menu request the system sends the
// widget with the focus for those keys (X11 and Windows send one for the
// Menu key before the key itself, Windows one for Shift+F10 too), and a
// right click on the log all open the window's command menu, never a menu
// of their own. A right click elsewhere is left to its widget.
#pragma once

#include <QObject>
#include <QPoint>
#include <functional>
#include <optional>

class QWidget;

namespace lumo::app {

class CommandMenuKeys : public QObject {
 public:
  // `open` pops the command menu up, at the given global position (a right
  // click) or at its usual place (a key). `log` is the widget whose right
  // click opens it too. Lives as long as `window`.
  CommandMenuKeys(QWidget* window, QWidget* log, std::function<void(std::optional<QPoint>)> open);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
  QWidget* log_;
  std::function<void(std::optional<QPoint>)> open_;
};

}  // namespace lumo::app
