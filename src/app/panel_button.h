// The window's clickable panels ("Set COM", "Set speed", "Start") and
// clickable labels ("Close", "Abort"). They take the keyboard focus with Tab,
// click with Space or Enter, and show hover, pressed, focused and disabled
// states.
#pragma once

#include <QAbstractButton>

namespace lumo::app {

class PanelButton : public QAbstractButton {
  Q_OBJECT

 public:
  enum class Look { kPanel, kLabel };

  PanelButton(const QString& name, const QString& text, Look look, QWidget* parent = nullptr);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  Look look_;
};

}  // namespace lumo::app
